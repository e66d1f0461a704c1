// Waveform-mode LiDAR: per beam sample, the surface the sample reaches and the
// backscatter of the turbid media on the way, binned in range. Echoes are
// attenuated by the optical depth out and back.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/lidar/lidar_beam_direction.h"
#include "common/lidar/lidar_echo_accumulation.h"
#include "embree/embree_scene_manager.h"
#include "embree/lidar/lidar_pulse_tracer.h"
#include "embree/media/media_containing_origin.h"

namespace tarn::embree {
namespace {


}  // namespace

void LidarPulseTracer::prepare_media(const float3& sample, Scratch& scratch) const {
    std::fill(scratch.extinction.begin(), scratch.extinction.end(), 0.0f);
    std::fill(scratch.backscatter.begin(), scratch.backscatter.end(), 0.0f);
    const auto& media = scene_.optical_turbid_media();
    const std::size_t wl = static_cast<std::size_t>(grid_.num_wavelengths);
    const float mu = std::min(std::fabs(sample.z), 1.0f);
    for (std::size_t m = 0; m < media.size(); ++m) {
        const OpticalTurbidMediumData& medium = media[m];
        const float sigma = medium_extinction(medium, sample.z);
        scratch.sigma[m] = sigma;
        float* beta = scratch.beta.data() + m * wl;
        if (!(sigma > 0.0f)) {
            std::fill(beta, beta + wl, 0.0f);
            continue;
        }
        const float gamma = lidar::lidar_leaf_backscatter_ratio(medium.leaf_angle_type, mu);
        for (std::size_t w = 0; w < wl; ++w)
            beta[w] = medium.leaf_area_density * gamma * 0.5f * leaf_reflectance_sum_[m * wl + w] / kPi;
    }
}

void LidarPulseTracer::walk_sample(const float3& origin, const float3& sample, float weight, Scratch& scratch,
                                   float* waveform) const {
    const float min_range = grid_.min_range, max_range = grid_.max_range;
    transport::ActiveTurbidMedia active = media_containing_origin(scene_, origin, sample, 0.0f);
    auto accumulate = [&](float a, float b) {
        lidar::accumulate_lidar_medium_segment(grid_, a, b, active.medium_ids, active.count, scratch.sigma.data(),
                                                    scratch.beta.data(), static_cast<int32_t>(scratch.sigma.size()),
                                                    scratch.extinction.data(),
                                                    scratch.backscatter.data());
    };
    float travelled = 0.0f;
    float3 point = origin;
    for (int crossings = 0; crossings < kMaxBoundaryCrossings;) {
        const backend::RayHit hit = scene_.trace_ray(point, sample, kRayTMin, kRayTMax, false);
        if (!hit.hit) return;
        const float reach = travelled + hit.t;
        if (reach > max_range) {
            accumulate(std::max(min_range, travelled), max_range);
            return;
        }
        accumulate(std::max(min_range, travelled), std::min(max_range, reach));
        const int32_t medium = scene_.medium_of_material(hit.material_id);
        if (medium < 0) {
            add_surface_echo(sample, hit, reach, scratch.extinction.data(), weight, waveform);
            return;
        }
        if (!active.toggle(medium, hit.instance_id)) return;  // a ninth overlapping medium
        travelled = reach + kRayStep;  // the step past the boundary counts in the range
        point = hit.position + kRayStep * sample;
        ++crossings;
    }
}

void LidarPulseTracer::trace_waveform(const float3& origin, const float3& direction, Scratch& scratch,
                                      float* waveform, const std::atomic<bool>* stop) const {
    const std::size_t wl = static_cast<std::size_t>(grid_.num_wavelengths);
    std::memset(waveform, 0, static_cast<std::size_t>(grid_.num_bins) * wl * sizeof(float));
    const std::size_t samples = footprint_.weights.size();
    for (std::size_t i = 0; i < samples; ++i) {
        if (stop != nullptr && i % kStopStride == 0 && stop->load(std::memory_order_relaxed)) return;
        const float weight = footprint_.weights[i];
        const float3 sample = lidar::lidar_beam_sample_direction(direction, footprint_.offsets[2 * i],
                                                                      footprint_.offsets[2 * i + 1], tan_half_angle_);
        if (!has_media_) {
            const backend::RayHit hit = scene_.trace_ray(origin, sample, kRayTMin, kRayTMax, false);
            if (hit.hit) add_surface_echo(sample, hit, length(hit.position - origin), nullptr, weight, waveform);
            continue;
        }
        prepare_media(sample, scratch);
        walk_sample(origin, sample, weight, scratch, waveform);
        lidar::add_lidar_volume_echoes(grid_, scratch.extinction.data(), scratch.backscatter.data(), weight,
                                            beam_.pulse_energy, beam_.sensor_area, waveform);
    }
}

}  // namespace tarn::embree
