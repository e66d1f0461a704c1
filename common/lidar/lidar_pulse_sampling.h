#pragma once
// A LiDAR pulse's surface echoes, shared by the CPU tracer and the device
// programs: the direct return of its central ray, and the echo a beam sample
// adds to the raw waveform (num_bins x num_wavelengths, bin-major) where it
// reaches a surface. `trace(o, d)` gives the closest hit along d (any
// surface, medium boundaries included); `add(slot, value)` adds to one
// waveform value (in place on the CPU, atomically on the device).
// Deterministic: no random sampling.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/geometry/constants.h"
#include "common/geometry/ray.h"
#include "common/geometry/vector_math.h"
#include "common/lidar/lidar_beam_direction.h"
#include "common/lidar/lidar_echo_accumulation.h"
#include "common/lidar/lidar_echo_reflectance.h"
#include "common/lidar/lidar_event_classification.h"
#include "common/lidar/lidar_waveform_grid.h"

namespace tarn::lidar {

// What does not change from pulse to pulse.
struct LidarPulseSettings {
    LidarWaveformGrid grid;
    float pulse_energy = 1.0f;
    float sensor_area = 0.1f;
    float tan_half_angle = 0.0f;  // of the beam's half divergence angle
};

// The echo of a beam sample of weight `weight` along unit `sample` that
// meets `hit` at range r, in every band, attenuated by the round trip
// through the media: `transmittance(bin)` of the echo's bin (1 without media).
template <class Transmittance, class Add>
TARN_HOST_DEVICE void add_lidar_surface_echo(const ClosureSceneView& closures, const LidarPulseSettings& s,
                                             const float3& sample, const backend::RayHit& hit, float r,
                                             const Transmittance& transmittance_of, float weight, float* waveform,
                                             const Add& add) {
    const int32_t bin = lidar_surface_echo_bin(s.grid, r);
    if (bin < 0) return;
    const float transmittance = transmittance_of(bin);
    const float cosine = std::fabs(dot(sample, hit.normal));
    if (cosine < kLidarMinIncidenceCosine) return;
    const float geometry = s.sensor_area / (r * r) * (weight * s.pulse_energy);
    FieldContext c = field_context_from_hit(hit, HitDifferentials::Ignore);
    c.is_back_face = hit.is_back_face;
    float* row = waveform + static_cast<std::size_t>(bin) * static_cast<std::size_t>(s.grid.num_wavelengths);
    for (int32_t w = 0; w < s.grid.num_wavelengths; ++w) {
        c.band = w;
        c.wavelength_nm = band_wavelength_or(closures, w, 0.0f);
        const float rho = lidar_surface_echo_reflectance(closures, c);
        const float echo = rho * kInvPi * cosine * geometry * transmittance;
        if (echo > 0.0f) add(row + w, echo);
    }
}

// The beam sample at footprint offset (u, v) of a pulse from `origin` along
// unit `direction`, in a scene without turbid media.
template <class Trace, class Add>
TARN_HOST_DEVICE void add_lidar_surface_sample(const Trace& trace, const ClosureSceneView& closures,
                                               const LidarPulseSettings& s, const float3& origin,
                                               const float3& direction, float u, float v, float weight,
                                               float* waveform, const Add& add) {
    const float3 sample = lidar_beam_sample_direction(direction, u, v, s.tan_half_angle);
    const backend::RayHit hit = trace(origin, sample);
    if (hit.hit)
        add_lidar_surface_echo(
            closures, s, sample, hit, length(hit.position - origin), [](int32_t) { return 1.0f; }, weight, waveform,
            add);
}

struct LidarDirectReturn {
    float3 position{};
    float intensity = 0.0f;
    float range = 0.0f;
};

// Direct mode: the first hit of the central ray (any surface) when it lies
// within [min_range, max_range], with the Lambertian-type intensity of band 0
// seen under the cosine between the reversed direction and the shading
// normal. `direction` must be a unit vector.
template <class Trace>
TARN_HOST_DEVICE bool lidar_direct_return(const Trace& trace, const ClosureSceneView& closures,
                                          const LidarPulseSettings& s, const float3& origin, const float3& direction,
                                          LidarDirectReturn& out) {
    const backend::RayHit hit = trace(origin, direction);
    if (!hit.hit) return false;
    const float r = length(hit.position - origin);
    if (!(r >= s.grid.min_range && r <= s.grid.max_range)) return false;
    FieldContext c = field_context_from_hit(hit, HitDifferentials::Ignore);
    c.is_back_face = hit.is_back_face;
    c.band = 0;
    c.wavelength_nm = band_wavelength_or(closures, 0, 0.0f);
    const float rho = lidar_surface_echo_reflectance(closures, c);
    // The shading normal faces the incoming ray.
    const float cosine = dot(-direction, hit.normal);
    out.position = hit.position;
    out.intensity = lidar_direct_intensity(rho, cosine, s.pulse_energy, s.sensor_area, r);
    out.range = r;
    return true;
}

}  // namespace tarn::lidar
