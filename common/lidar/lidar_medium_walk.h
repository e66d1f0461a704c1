#pragma once
// A beam sample of a pulse through a scene with turbid media, shared by the
// CPU tracer and the device programs: from the sample's origin through medium
// boundaries to the surface it reaches, the single-scattering volume echo of
// every range bin the media cover and the surface echo, each attenuated by
// the optical depth out and back (lidar_echo_accumulation.h). The bins are
// met in range order, so the optical depth runs along with the walk and no
// per-bin storage is needed. Deterministic: no random sampling.
//
// Scene:
//   backend::RayHit closest(const float3& o, const float3& d, float t_min) const
//                                       any surface, boundaries included
//   backend::RayHit closest_from_boundary(const float3& o, const float3& d) const
//                                       the same from a boundary hit at o, as a walk goes on from a crossing
//                                       (turbid_walk.h crossing_start): a ground lying on the boundary is met
//   float look_back_floor() const                                    TurbidSceneTables::look_back_floor
//   int32_t medium_of(int32_t material) const                        -1 for no medium
//   const OpticalTurbidMediumData* medium(int32_t m) const           null for an unknown one
//   float leaf_reflectance_sum(int32_t m, int32_t band) const        lidar_leaf_reflectance_sum of m's leaves
// add(slot, value) adds one waveform value (in place on the CPU, atomically
// on the device).

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/ray.h"
#include "common/geometry/vector_math.h"
#include "common/lidar/lidar_echo_accumulation.h"
#include "common/lidar/lidar_pulse_sampling.h"
#include "common/media/turbid_medium_optics.h"
#include "common/sampling/crossing_look_back.h"
#include "common/sampling/ray_offset.h"
#include "common/sampling/skip_start.h"
#include "common/transport/active_turbid_media.h"
#include "common/media/optical_turbid_medium_data.h"

namespace tarn::lidar {

// The optical depth from the window start along one beam sample, bin by bin.
class LidarRangeDepth {
public:
    // Adds bin k (past every bin added before) of extinction e per metre.
    TARN_HOST_DEVICE void add_bin(int32_t k, float e, float dr) noexcept {
        before_last_ = tau_;
        tau_ += dr * e;
        last_bin_ = k;
        last_e_ = e;
    }
    // The depth in front of bin k: the bins before it whole, its own half.
    TARN_HOST_DEVICE float to_centre_of(int32_t k, float dr) const noexcept {
        return k == last_bin_ ? before_last_ + 0.5f * last_e_ * dr : tau_;
    }
    TARN_HOST_DEVICE float before_last() const noexcept { return before_last_; }

private:
    float tau_ = 0.0f, before_last_ = 0.0f, last_e_ = 0.0f;
    int32_t last_bin_ = -1;
};

namespace medium_walk_detail {

// The segment [a, b) of the walk inside the `active` media: each bin whose
// centre it holds gets the media's summed extinction along the sample and
// adds its volume echo to `volume`. Media unknown or without extinction add
// nothing.
template <class Scene, class Add>
TARN_HOST_DEVICE void add_segment(const Scene& scene, const LidarPulseSettings& s, float a, float b,
                                  const transport::ActiveTurbidMedia& active, float sample_z, float weight,
                                  LidarRangeDepth& depth, float* volume, const Add& add) {
    if (!(a < b) || active.count < 1) return;
    const LidarBinSpan span = lidar_bins_with_centres_in(s.grid, a, b);
    // Per active medium: its extinction and its leaves' backscatter share.
    float sigma[kMaxActiveTurbidMedia], share[kMaxActiveTurbidMedia];
    float e = 0.0f;
    for (int32_t i = 0; i < active.count; ++i) {
        const OpticalTurbidMediumData* medium = scene.medium(active.medium_ids[i]);
        sigma[i] = medium != nullptr ? medium_extinction(*medium, sample_z) : 0.0f;
        if (!(sigma[i] > 0.0f)) continue;
        e += sigma[i];
        share[i] = medium->leaf_area_density * lidar_leaf_backscatter_ratio(medium->leaf_angle_type, sample_z);
    }
    const float dr = s.grid.range_resolution;
    const auto wl = static_cast<std::size_t>(s.grid.num_wavelengths);
    for (int32_t k = span.first; k <= span.last; ++k) {
        depth.add_bin(k, e, dr);
        if (!(e > 0.0f)) continue;
        const float r = std::fmax(1e-6f, lidar_bin_centre(s.grid, k));
        const float y = weight * s.pulse_energy * s.sensor_area * dr *
                        std::exp(-2.0f * (0.5f * e * dr + depth.before_last())) / (r * r);
        if (!(y > 0.0f)) continue;
        float* row = volume + static_cast<std::size_t>(k) * wl;
        for (int32_t w = 0; w < s.grid.num_wavelengths; ++w) {
            float beta = 0.0f;
            for (int32_t i = 0; i < active.count; ++i) {
                if (sigma[i] > 0.0f)
                    beta += share[i] * 0.5f * scene.leaf_reflectance_sum(active.medium_ids[i], w) / kPi;
            }
            const float v = beta * y;
            if (v > 0.0f) add(row + w, v);
        }
    }
}

}  // namespace medium_walk_detail

// Walks the beam sample along unit `sample` from `origin`, which lies in the
// `active` media, for at most kMaxBoundaryCrossings boundaries (a ninth
// overlapping medium ends it): volume echoes go to `volume`, the surface echo
// to `surface` (num_bins x num_wavelengths each, bin-major).
template <class Scene, class Add>
TARN_HOST_DEVICE void walk_lidar_medium_sample(const Scene& scene, const ClosureSceneView& closures,
                                               const LidarPulseSettings& s, transport::ActiveTurbidMedia active,
                                               const float3& origin, const float3& sample, float weight,
                                               float* surface, float* volume, const Add& add) {
    const float min_range = s.grid.min_range, max_range = s.grid.max_range;
    LidarRangeDepth depth;
    const auto segment = [&](float a, float b) {
        medium_walk_detail::add_segment(scene, s, a, b, active, sample.z, weight, depth, volume, add);
    };
    float travelled = 0.0f;
    float3 point = origin;
    for (int crossings = 0; crossings < kMaxBoundaryCrossings;) {
        // A boundary is no surface: the beam goes on from it, and meets a ground lying on it.
        backend::RayHit hit = crossings == 0 ? scene.closest(point, sample, kRayTMin)
                                             : scene.closest_from_boundary(point, sample);
        if (!hit.hit) return;
        // A grazing beam far up restarts two floats of height back: what it
        // meets lies along its own line (skip_start.h).
        const SkipStart from = crossings > 0
                                   ? skip_start(point, sample, crossing_look_back(point, scene.look_back_floor()))
                                   : SkipStart{point};
        const bool lifted = from.plane_reach >= 0.0f;
        if (lifted) hit.t = line_distance(hit.t, hit.geometric_normal, sample, from.lift);
        const float reach = travelled + hit.t;
        if (reach > max_range) {
            segment(travelled > min_range ? travelled : min_range, max_range);
            return;
        }
        segment(travelled > min_range ? travelled : min_range, reach < max_range ? reach : max_range);
        const int32_t medium = scene.medium_of(hit.material_id);
        if (medium < 0) {
            const float dr = s.grid.range_resolution;
            add_lidar_surface_echo(
                closures, s, sample, hit, reach,
                [&](int32_t bin) { return std::exp(-2.0f * std::fmax(0.0f, depth.to_centre_of(bin, dr))); }, weight,
                surface, add);
            return;
        }
        if (!active.toggle(medium, hit.instance_id)) return;  // a ninth overlapping medium
        travelled = reach;
        point = lifted ? point + hit.t * sample : hit.position;
        ++crossings;
    }
}

}  // namespace tarn::lidar
