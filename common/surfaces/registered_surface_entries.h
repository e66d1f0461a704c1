#pragma once
// The renderers' entries to the registered surface models: build the field
// context at a path vertex, evaluate the material's closure there, fill the
// model parameters, and evaluate (or sample) the model.

#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/geometry/ray.h"
#include "common/surfaces/registered_surface_model.h"

namespace tarn::surface {

// Value of the material's model for (wo, wi) at a vertex with a hit, or
// without one at `position` (may be null) in `instance`. 0 when the material
// is not a registered surface, its closure is invalid, or nothing applies.
// `thermal`: reflect 1 - emissivity instead of the optical closure.
float evaluate_registered_surface(const ClosureSceneView& scene, const MaterialData& material, int32_t band,
                                  const float3& wo, const float3& wi, bool is_back_face, bool thermal,
                                  const backend::RayHit* hit, const float3* position, int32_t instance);

// Samples the next direction of a backward path at a registered surface.
struct BackwardSurfaceSamplingVisitor {
    const ClosureSceneView* scene = nullptr;
    const MaterialData* material = nullptr;
    const backend::RayHit* hit = nullptr;  // or null, then `position`
    const float3* position = nullptr;
    int32_t instance_id = -1;
    bool is_back_face = false;           // selects the back reflectance; disables water
    bool skip_sampling_weights = false;  // use the closure's own values
    const float3* wo = nullptr;          // local shading frame
    const float* random = nullptr;       // u1, u2, u3
    float3* wi_out = nullptr;
    float* pdf_out = nullptr;

    void operator()(RegisteredSurfaceAdapter model) const noexcept;
};

}  // namespace tarn::surface
