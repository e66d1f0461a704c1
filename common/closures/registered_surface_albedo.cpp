/*
 * Adds up what a registered surface reflects and transmits at one band, by building a field
 * context for the point and evaluating the material's optical closure there.
 */
#include "common/closures/registered_surface_albedo.h"

#include "common/closures/material_optical_closure.h"
#include "common/closures/vertex_field_context.h"
#include "common/materials/registered_surface_ids.h"

namespace tarn {

bool is_registered_surface_model(std::uint32_t id) {
    return id == kSurfaceLambertianId || id == kSurfaceDiffuseTransmitterId || id == kSurfaceRpvId ||
           id == kSurfaceWaterId;
}

float registered_surface_albedo(const ClosureSceneView& scene, const MaterialData& material, std::int32_t band,
                                bool is_back_face, const backend::RayHit* hit, const float3* position,
                                std::int32_t instance) {
    // Other materials leave before any context is built or field is read.
    if (!is_registered_surface_material(material)) return 0.0f;
    const FieldContext context = vertex_field_context(scene, material, band, is_back_face, hit, position, instance,
                                                      HitDifferentials::Ignore);
    const OpticalClosure c = evaluate_optical_closure(scene, material, context);
    // The reflectance is that of the side that was hit: 0.3 with a transmittance of 0.2 gives 0.5.
    return c.valid ? c.reflectance + c.transmittance : 0.0f;
}

}  // namespace tarn
