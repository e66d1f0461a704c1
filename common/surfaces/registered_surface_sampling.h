#pragma once
// Direction sampling of the four registered surface models, given the
// model's already evaluated parameters: the lambertian and RPV models by the
// cosine, the diffuse transmitter by a reflection-or-transmission choice, and
// the water model by a mixture of a cosine lobe and its facet slope
// distribution. The density is per unit solid angle and is exactly the
// density of the drawn direction, so f |cos| / pdf is an unbiased weight.
// Pure, never throws, allocates nothing.

#include <algorithm>

#include "common/geometry/constants.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/hemisphere_sampling.h"
#include "common/surfaces/registered_surface_model.h"

namespace tarn::surface {

struct SurfaceDirectionSample {
    float3 wi{0.0f, 0.0f, 1.0f};  // local shading frame, same as wo
    float pdf = 0.0f;             // 0: no usable direction; the caller decides what follows
};

// The water model's sampler, out of line.
SurfaceDirectionSample sample_water_surface(const transport::SurfaceEvaluationContext& context, float u1, float u2,
                                            float u3);

namespace detail {

// Every density that is not positive (including NaN) is reported as 0.
inline SurfaceDirectionSample direction_sample(const float3& wi, float pdf) { return {wi, pdf > 0.0f ? pdf : 0.0f}; }

inline SurfaceDirectionSample sample_cosine_lobe(float u1, float u2) {
    const float3 wi = sampling::sample_cosine_hemisphere(u1, u2);
    return direction_sample(wi, std::max(wi.z, 0.0f) * kInvPi);
}

inline SurfaceDirectionSample sample_diffuse_transmitter(const transport::SurfaceEvaluationContext& c, float u1,
                                                         float u2, float u3) {
    const float reflectance = c.is_back_face ? c.parameters[1] : c.parameters[0];
    const float transmittance = c.parameters[2];
    if (reflectance + transmittance < 1e-8f) return {{0.0f, 0.0f, 1.0f}, 1.0f};
    const float p = reflectance / (reflectance + transmittance);
    const float3 d = sampling::sample_cosine_hemisphere(u2, u3);
    const float cosine_density = std::max(d.z, 0.0f) * kInvPi;
    if (u1 < p) return direction_sample(d, p * cosine_density);
    return direction_sample({d.x, d.y, -d.z}, (1.0f - p) * cosine_density);
}

}  // namespace detail

// Reads `parameters`, `tangent_direction`, `wo` and `is_back_face` of the
// context (not `wi`); an invalid context or an unknown model gives
// ((0, 0, 1), 0). u1, u2, u3 are uniforms in [0, 1). Inline but for water:
// every scattering event samples one.
inline SurfaceDirectionSample sample_registered_surface(RegisteredSurfaceAdapter model,
                                                        const transport::SurfaceEvaluationContext& context, float u1,
                                                        float u2, float u3) {
    if (!context.valid) return {};
    switch (model.model_id) {
        case kSurfaceLambertianId:
        case kSurfaceRpvId: return detail::sample_cosine_lobe(u1, u2);
        case kSurfaceDiffuseTransmitterId: return detail::sample_diffuse_transmitter(context, u1, u2, u3);
        case kSurfaceWaterId: return sample_water_surface(context, u1, u2, u3);
        default: return {};
    }
}

}  // namespace tarn::surface
