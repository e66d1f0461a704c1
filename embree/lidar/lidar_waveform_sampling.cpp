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
#include "common/lidar/lidar_pulse_sampling.h"
#include "embree/embree_scene_manager.h"
#include "embree/lidar/lidar_pulse_tracer.h"
#include "embree/media/media_containing_origin.h"

namespace tarn::embree {
namespace {

// The CPU's waveform belongs to one thread: echoes add in place.
void add_in_place(float* slot, float value) { *slot += value; }

}  // namespace

void LidarPulseTracer::prepare_media(const float3& sample, Scratch& scratch) const {
    std::fill(scratch.extinction.begin(), scratch.extinction.end(), 0.0f);
    std::fill(scratch.backscatter.begin(), scratch.backscatter.end(), 0.0f);
    const auto& media = scene_.optical_turbid_media();
    const std::size_t wl = static_cast<std::size_t>(settings_.grid.num_wavelengths);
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
    const float min_range = settings_.grid.min_range, max_range = settings_.grid.max_range;
    transport::ActiveTurbidMedia active = media_containing_origin(scene_, origin, sample, 0.0f);
    auto accumulate = [&](float a, float b) {
        lidar::accumulate_lidar_medium_segment(settings_.grid, a, b, active.medium_ids, active.count, scratch.sigma.data(),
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
            lidar::add_lidar_surface_echo(closures_, settings_, sample, hit, reach, scratch.extinction.data(), weight,
                                          waveform, add_in_place);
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
    const std::size_t wl = static_cast<std::size_t>(settings_.grid.num_wavelengths);
    std::memset(waveform, 0, static_cast<std::size_t>(settings_.grid.num_bins) * wl * sizeof(float));
    const std::size_t samples = footprint_.weights.size();
    for (std::size_t i = 0; i < samples; ++i) {
        if (stop != nullptr && i % kStopStride == 0 && stop->load(std::memory_order_relaxed)) return;
        const float weight = footprint_.weights[i];
        const float u = footprint_.offsets[2 * i], v = footprint_.offsets[2 * i + 1];
        if (!has_media_) {
            const auto closest = [this](const float3& o, const float3& d) { return trace(o, d); };
            lidar::add_lidar_surface_sample(closest, closures_, settings_, origin, direction, u, v, weight, waveform,
                                            add_in_place);
            continue;
        }
        const float3 sample = lidar::lidar_beam_sample_direction(direction, u, v, settings_.tan_half_angle);
        prepare_media(sample, scratch);
        walk_sample(origin, sample, weight, scratch, waveform);
        lidar::add_lidar_volume_echoes(settings_.grid, scratch.extinction.data(), scratch.backscatter.data(), weight,
                                       settings_.pulse_energy, settings_.sensor_area, waveform);
    }
}

}  // namespace tarn::embree
