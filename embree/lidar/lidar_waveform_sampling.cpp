// Waveform-mode LiDAR: per beam sample, the surface the sample reaches and the
// backscatter of the turbid media on the way, binned in range. Echoes are
// attenuated by the optical depth out and back.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/lidar/lidar_beam_direction.h"
#include "common/lidar/lidar_echo_accumulation.h"
#include "common/lidar/lidar_medium_walk.h"
#include "common/lidar/lidar_pulse_sampling.h"
#include "common/scene/table_entry.h"
#include "embree/scene_rays.h"
#include "embree/lidar/lidar_pulse_tracer.h"
#include "embree/media/media_containing_origin.h"
#include "embree/media/transport_query.h"

namespace tarn::embree {
namespace {

// The CPU's waveform belongs to one thread: echoes add in place.
void add_in_place(float* slot, float value) { *slot += value; }

// The medium walk's view of the CPU scene, with the run's leaf reflectances.
struct CpuMediumScene {
    const SceneRays& rays;
    const std::vector<float>& leaf_sums;  // per medium and band
    std::size_t bands;

    backend::RayHit closest(const float3& o, const float3& d, float t_min) const {
        return rays.trace_ray(o, d, t_min, kRayTMax, false);
    }
    backend::RayHit closest_from_boundary(const float3& o, const float3& d) const {
        return transport::trace_from_start(
            EmbreeTransportQuery{rays}, [this](int32_t material) { return medium_of(material); }, o, d,
            transport::crossing_start(), rays.scene().look_back_floor(), true);
    }
    float look_back_floor() const { return rays.scene().look_back_floor(); }
    int32_t medium_of(int32_t material) const { return rays.scene().medium_of_material(material); }
    // A material without a medium maps to a negative id; that or any other id outside the table
    // gives null instead of an out-of-range read.
    const OpticalTurbidMediumData* medium(int32_t m) const {
        const auto& media = rays.scene().optical_turbid_media();
        return table_has_entry(m, media.size()) ? &media[static_cast<std::size_t>(m)] : nullptr;
    }
    // The index is unchecked, so both m and band must be in range.
    float leaf_reflectance_sum(int32_t m, int32_t band) const {
        return leaf_sums[static_cast<std::size_t>(m) * bands + static_cast<std::size_t>(band)];
    }
};


}  // namespace

// Traces one beam sample in a scene with media. The volume buffer must be all zero on entry and
// have one slot per waveform slot, as make_scratch provides; the loop at the end restores the
// zeros.
void LidarPulseTracer::walk_sample(const float3& origin, const float3& sample, float weight, Scratch& scratch,
                                   float* waveform) const {
    const CpuMediumScene media{rays_, leaf_reflectance_sum_, static_cast<std::size_t>(settings_.grid.num_wavelengths)};
    float* volume = scratch.volume.data();
    // The media are looked up for each sample, with the probe along that sample's own direction.
    // If the look-up throws, the walk has not begun and the buffer is still zero.
    lidar::walk_lidar_medium_sample(media, closures_, settings_, media_containing_origin(rays_, origin, sample, 0.0f),
                                    origin, sample, weight, waveform, volume, add_in_place);
    for (std::size_t k = 0; k < scratch.volume.size(); ++k) {
        // A waveform slot of 0.20 with 0.05 in the buffer becomes 0.25, and the buffer slot goes
        // back to 0; otherwise the next sample would add this echo again.
        if (volume[k] > 0.0f) waveform[k] += volume[k];
        volume[k] = 0.0f;
    }
}

void LidarPulseTracer::trace_waveform(const float3& origin, const float3& direction, Scratch& scratch,
                                      float* waveform, const std::atomic<uint32_t>* stop) const {
    const std::size_t wl = static_cast<std::size_t>(settings_.grid.num_wavelengths);
    // Done before the first stop test, so even a pulse abandoned at once leaves zeros, not old
    // values.
    std::memset(waveform, 0, static_cast<std::size_t>(settings_.grid.num_bins) * wl * sizeof(float));
    const std::size_t samples = footprint_.weights.size();
    for (std::size_t i = 0; i < samples; ++i) {
        // Tested at samples 0, 4096, 8192 and so on. Relaxed order is enough because the flag only
        // ends the loop and guards no other data.
        if (stop != nullptr && i % kStopStride == 0 && stop->load(std::memory_order_relaxed)) return;
        const float weight = footprint_.weights[i];
        // Offsets are stored in pairs: sample 3 reads entries 6 and 7.
        const float u = footprint_.offsets[2 * i], v = footprint_.offsets[2 * i + 1];
        // Without media nothing attenuates or scatters on the way, so only the surface echo is
        // added and the scratch is not touched.
        if (!has_media_) {
            const auto closest = [this](const float3& o, const float3& d) { return trace(o, d); };
            lidar::add_lidar_surface_sample(closest, closures_, settings_, origin, direction, u, v, weight, waveform,
                                            add_in_place);
            continue;
        }
        walk_sample(origin, lidar::lidar_beam_sample_direction(direction, u, v, settings_.tan_half_angle), weight,
                    scratch, waveform);
    }
}

}  // namespace tarn::embree
