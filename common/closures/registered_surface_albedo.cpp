#include "common/closures/registered_surface_albedo.h"

#include "common/closures/material_optical_closure.h"
#include "common/fields/field_context.h"
#include "common/materials/registered_surface_ids.h"

namespace tarn {

bool is_registered_surface_model(std::uint32_t id) {
    return id == kSurfaceLambertianId || id == kSurfaceDiffuseTransmitterId || id == kSurfaceRpvId ||
           id == kSurfaceWaterId;
}

float registered_surface_albedo(const ClosureSceneView& scene, const MaterialData& material, std::int32_t band,
                                bool is_back_face, const backend::RayHit* hit, const float3* position,
                                std::int32_t instance) {
    if (material.type != MaterialType::RegisteredSurface || !is_registered_surface_model(material.surface_model_id)) {
        return 0.0f;
    }
    FieldContext context;
    if (hit != nullptr) {
        context = field_context_from_hit(*hit, HitDifferentials::Ignore);
    } else if (position != nullptr) {
        context.position = *position;
        context.instance_id = instance;
        context.material_id = material.property_index;
    }
    context.band = band;
    context.wavelength_nm = band_wavelength_or(scene, band, 0.0f);
    context.is_back_face = is_back_face;
    const OpticalClosure c = evaluate_optical_closure(scene, material, context);
    return c.valid ? c.reflectance + c.transmittance : 0.0f;
}

}  // namespace tarn
