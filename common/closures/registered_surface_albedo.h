#pragma once
// Hemispherical albedo (reflectance plus transmittance) of a registered
// surface material at one band, for a hit or a bare position.

#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/closures/material_optical_closure.h"
#include "common/closures/vertex_field_context.h"
#include "common/device/host_device.h"
#include "common/geometry/ray.h"
#include "common/geometry/vector_types.h"
#include "common/materials/material_records.h"
#include "common/materials/registered_surface_ids.h"

namespace tarn {

// The identifier names one of the built-in registered surface models.
TARN_HOST_DEVICE inline bool is_registered_surface_model(std::uint32_t id) {
    return id == kSurfaceLambertianId || id == kSurfaceDiffuseTransmitterId || id == kSurfaceRpvId ||
           id == kSurfaceWaterId;
}

// A registered surface material of one of the built-in models.
TARN_HOST_DEVICE inline bool is_registered_surface_material(const MaterialData& material) {
    return material.type == MaterialType::RegisteredSurface && is_registered_surface_model(material.surface_model_id);
}

// 0 for materials that are not registered surfaces of a known model and for
// invalid closures. The context comes from `hit` (without its differentials)
// when given, else from `position` with `instance` when given, else defaults.
TARN_HOST_DEVICE inline float registered_surface_albedo(const ClosureSceneView& scene, const MaterialData& material, std::int32_t band,
                                bool is_back_face, const backend::RayHit* hit, const float3* position,
                                std::int32_t instance) {
    if (!is_registered_surface_material(material)) return 0.0f;
    const FieldContext context = vertex_field_context(scene, material, band, is_back_face, hit, position, instance,
                                                      HitDifferentials::Ignore);
    const OpticalClosure c = evaluate_optical_closure(scene, material, context);
    return c.valid ? c.reflectance + c.transmittance : 0.0f;
}

}  // namespace tarn
