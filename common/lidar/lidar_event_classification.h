#pragma once
// The decision rules of time-resolved active (LiDAR) transport, as integer
// event codes shared by every backend. Code 0 always means that nothing is
// recorded.

#include <cstdint>

namespace tarn::lidar {

// A surface echo needs at least this absolute incidence cosine.
inline constexpr float kLidarMinIncidenceCosine = 1e-6f;

enum LidarTraceEvent : int32_t {
    kLidarTraceMiss = 0,
    kLidarTraceMediumBoundary = 1,
    kLidarTraceSurface = 2,
};

enum LidarSurfaceEvent : int32_t {
    kLidarSurfaceOutOfRange = 0,
    kLidarSurfaceGrazing = 2,
    kLidarSurfaceEcho = 3,
};

enum LidarVolumeEvent : int32_t {
    kLidarVolumeNoMedium = 0,
    kLidarVolumeNoExtinction = 2,
    kLidarVolumeAttenuationOnly = 3,  // extinction without a contribution
    kLidarVolumeEcho = 4,
};

constexpr int32_t classify_lidar_trace_event(bool hit, bool hit_is_medium_boundary) noexcept {
    if (!hit) return kLidarTraceMiss;
    return hit_is_medium_boundary ? kLidarTraceMediumBoundary : kLidarTraceSurface;
}

// A NaN cosine is not below the bound, so it records.
constexpr int32_t classify_lidar_surface_event(bool range_accepted, float absolute_incidence_cosine) noexcept {
    if (!range_accepted) return kLidarSurfaceOutOfRange;
    return absolute_incidence_cosine < kLidarMinIncidenceCosine ? kLidarSurfaceGrazing : kLidarSurfaceEcho;
}

// NaN extinction and NaN contribution count as positive.
constexpr int32_t classify_lidar_volume_event(bool has_active_medium, float directional_extinction,
                                              float contribution) noexcept {
    if (!has_active_medium) return kLidarVolumeNoMedium;
    if (directional_extinction <= 0.0f) return kLidarVolumeNoExtinction;
    return contribution <= 0.0f ? kLidarVolumeAttenuationOnly : kLidarVolumeEcho;
}

}  // namespace tarn::lidar
