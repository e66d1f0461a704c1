#pragma once
// One sample of the single-band energy balance on one face of a primitive,
// on the CPU and in the device programs: the irradiance arriving at the face
// (absorptance is applied by the processes that read it, once). A cosine ray
// from a uniform point of the face brings longwave emission of the surface
// it meets or the sky, or in shortwave the sky and the sun once scattered by
// that surface; shortwave adds the direct sun on the face when unshadowed.
//
// The scene view answers, for origins moved off a face (ray_offset.h), so
// from kOffsetRayTMin:
//   closest(origin, direction)  the closest hit, with `hit`,
//                               `global_primitive_id` and `material_id`;
//   sun_blocked(origin)         whether anything lies toward the sun;
//   triangle(hit)               the hit primitive's WorldTriangle.

#include <cmath>
#include <cstdint>

#include "common/closures/thermal_closure.h"
#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/surface_point.h"
#include "common/geometry/vector_math.h"
#include "common/geometry/world_triangle.h"
#include "common/materials/material_records.h"
#include "common/physiology/physiology_energy_balance.h"
#include "common/requests/energy_balance_request.h"
#include "common/sampling/cosine_direction.h"
#include "common/sampling/pcg32.h"
#include "common/sampling/ray_offset.h"
#include "common/scene/table_entry.h"
#include "common/transport/primitive_sample_point.h"

namespace tarn::transport {

constexpr float kDefaultEmissivity = 0.97f;

// What every sample reads: the light and the scene's per-primitive tables
// (each may be null; `primitives` entries, the published temperatures and
// emissivities as many as they were published for).
struct SingleBandLight {
    bool longwave = false;
    bool sun = false;         // a positive sun irradiance
    bool direct_sun = false;  // shortwave with the direct term
    float sun_irradiance = 0.0f;
    float sky_shortwave = 0.0f;
    float sky_longwave = 0.0f;
    float3 sun_direction{0.0f, 0.0f, 1.0f};  // unit
    const float* temperatures = nullptr;
    const float* emissivities = nullptr;
    int32_t temperature_count = 0;
    int32_t emissivity_count = 0;
    const float* albedos = nullptr;
    const MaterialData* materials = nullptr;  // their temperature where no primitive has one
    int32_t material_count = 0;
    int32_t primitives = 0;
};

// The light of a request; the tables are the caller's to add.
TARN_HOST_DEVICE inline SingleBandLight single_band_light(int32_t band_type, float sun_irradiance, float sky_shortwave,
                                                          float sky_longwave, const float3& sun_direction) {
    SingleBandLight l;
    l.longwave = band_type == requests::kEnergyBalanceLongwave;
    l.sun = sun_irradiance > 0.0f;
    l.sun_irradiance = l.sun ? sun_irradiance : 0.0f;
    l.direct_sun = l.sun && band_type == requests::kEnergyBalanceShortwave;
    l.sky_shortwave = sky_shortwave;
    l.sky_longwave = sky_longwave;
    l.sun_direction = normalized(sun_direction);
    return l;
}

// Lambertian emission of primitive h (material `material`); a temperature
// that does not emit (emitting_temperature) gives none. A primitive past the
// published values (added since) emits by its material, as with none.
TARN_HOST_DEVICE inline float emitted_radiance(const SingleBandLight& l, int32_t h, int32_t material) {
    const bool known = table_has_entry(h, l.primitives);
    float temperature = 0.0f;
    if (l.temperatures != nullptr && known && table_has_entry(h, l.temperature_count)) {
        temperature = l.temperatures[h];
    } else if (known && l.materials != nullptr && table_has_entry(material, l.material_count)) {
        temperature = l.materials[material].params[2];
    }
    const bool published_emissivity = l.emissivities != nullptr && known && table_has_entry(h, l.emissivity_count);
    const float e = published_emissivity ? l.emissivities[h] : kDefaultEmissivity;
    if (!emitting_temperature(temperature)) return 0.0f;
    return e * physiology::energy_constants::kStefanBoltzmann * temperature * temperature * temperature *
           temperature * kInvPi;
}

// Sky and sun once scattered by the primitive hit toward the ray; the
// surface is taken as seeing the whole sky, and only its sun is tested for
// shadow.
template <class View, class Hit>
TARN_HOST_DEVICE float scattered_radiance(const SingleBandLight& l, const View& view, const Hit& hit) {
    const int32_t h = hit.global_primitive_id;
    if (l.albedos == nullptr || !table_has_entry(h, l.primitives)) return 0.0f;
    const float a = l.albedos[h];
    if (!(a > 0.0f)) return 0.0f;
    float radiance = a * l.sky_shortwave;
    if (!l.sun) return radiance;
    const backend::WorldTriangle t = view.triangle(hit);
    const float c = dot(l.sun_direction, t.normal);
    if (!(std::fabs(c) > 0.0f)) return radiance;
    const float third = 1.0f / 3.0f;
    const float3 centroid = barycentric_point(t.vertex[0], t.vertex[1], t.vertex[2], third, third);
    const float error = surface_error(triangle_magnitude(t.vertex[0], t.vertex[1], t.vertex[2]), t.normal);
    const float3 origin = offset_ray_origin(centroid, error, t.normal, l.sun_direction);
    if (!view.sun_blocked(origin)) radiance += a * kInvPi * l.sun_irradiance * std::fabs(c);
    return radiance;
}

template <class View>
TARN_HOST_DEVICE float single_band_radiance_along(const SingleBandLight& l, const View& view, const float3& origin,
                                                  const float3& direction) {
    const auto hit = view.closest(origin, direction);
    if (!hit.hit) return l.longwave ? l.sky_longwave : l.sky_shortwave;
    return l.longwave ? emitted_radiance(l, hit.global_primitive_id, hit.material_id)
                      : scattered_radiance(l, view, hit);
}

// Direct sun on the face with normal `n`, per sample.
template <class View>
TARN_HOST_DEVICE float single_band_direct_sun(const SingleBandLight& l, const View& view, const float3& origin,
                                              const float3& n, float inv_samples) {
    if (!l.direct_sun) return 0.0f;
    const float c = dot(n, l.sun_direction);
    if (!(c > 0.0f) || view.sun_blocked(origin)) return 0.0f;
    return c * l.sun_irradiance * inv_samples;
}

// Sample k of primitive i (face triangle `t`): adds to the front face's
// irradiance and, when `bottom` is given, to the back face's.
template <class View>
TARN_HOST_DEVICE void add_single_band_sample(const SingleBandLight& l, const View& view,
                                             const backend::WorldTriangle& t, int32_t i, int32_t k, int32_t n_samples,
                                             float& top, float* bottom) {
    const float weight = kPi / static_cast<float>(n_samples);
    const float inv_samples = 1.0f / static_cast<float>(n_samples);
    RNG rng;
    const Barycentric bc = primitive_sample_point(i, k, rng);
    const float3 p = barycentric_point(t.vertex[0], t.vertex[1], t.vertex[2], bc.u, bc.v);
    const float error = surface_error(triangle_magnitude(t.vertex[0], t.vertex[1], t.vertex[2]), t.normal);
    const float3 front = offset_ray_origin(p, error, t.normal, t.normal);
    top += single_band_radiance_along(l, view, front, sample_cosine_direction(t.normal, rng)) * weight;
    top += single_band_direct_sun(l, view, front, t.normal, inv_samples);
    if (bottom == nullptr) return;
    const float3 back = offset_ray_origin(p, error, t.normal, -t.normal);
    *bottom += single_band_radiance_along(l, view, back, sample_cosine_direction(-t.normal, rng)) * weight;
    *bottom += single_band_direct_sun(l, view, back, -t.normal, inv_samples);
}

}  // namespace tarn::transport
