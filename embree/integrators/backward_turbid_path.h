#pragma once
// The state of one backward path through a scene with turbid media, shared
// by the steps of the turbid sample: the ray, the media around it, the media
// the camera ray went through, and the event counters.

#include <cstdint>

#include "embree/integrators/backward_context.h"
#include "embree/integrators/backward_sample_start.h"
#include "embree/integrators/turbid_sun_path.h"
#include "embree/media/active_turbid_media.h"

namespace tarn::embree {

struct TurbidPath {
    BackwardRay ray;
    ActiveTurbidMedia active;       // media containing the current point
    ActiveTurbidMedia observation;  // media the camera ray has been in, with the length it went through each
    int32_t events = 0;             // scattering events: surfaces, leaves, homogeneous collisions
    int32_t homogeneous_scatters = 0;
    int32_t order = 0;  // scattering order of the tallies
    int32_t wraps = 0;
    int32_t crossings = 0;
    int32_t hero_band = -1;  // the one band kept after the first homogeneous scattering
    bool skip_near_boundaries = false;

    // Before the first scattering event the path is the camera ray.
    bool on_camera_ray() const noexcept { return events == 0; }
    const ActiveTurbidMedia* camera_observation() const noexcept { return events == 0 ? &observation : nullptr; }
    // The camera ray went `length` further: the active entries and the
    // observation entries of the same media grow by it.
    void travel_on_camera_ray(float length) noexcept { travel_observed(active, observation, length); }
};

// Transmittance toward the sun from `origin`, against the camera ray's
// `observation` for the hotspot (turbid_visibility).
TurbidVisibility turbid_sun_visibility(const BackwardContext& ctx, const TurbidPath& path, const float3& origin,
                                       int32_t band, const ActiveTurbidMedia* observation);

}  // namespace tarn::embree
