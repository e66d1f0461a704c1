#pragma once
// Hemispherical albedo (reflectance plus transmittance) of a registered
// surface material at one band, for a hit or a bare position.

#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/geometry/ray.h"
#include "common/geometry/vector_types.h"
#include "common/materials/material_records.h"

namespace tarn {

// 0 for materials that are not registered surfaces of a known model and for
// invalid closures. The context comes from `hit` (without its differentials)
// when given, else from `position` with `instance` when given, else defaults.
float registered_surface_albedo(const ClosureSceneView& scene, const MaterialData& material, std::int32_t band,
                                bool is_back_face, const backend::RayHit* hit, const float3* position,
                                std::int32_t instance);

// The identifier names one of the built-in registered surface models.
bool is_registered_surface_model(std::uint32_t surface_model_id);

// A registered surface material of one of the built-in models.
inline bool is_registered_surface_material(const MaterialData& material) {
    return material.type == MaterialType::RegisteredSurface && is_registered_surface_model(material.surface_model_id);
}

}  // namespace tarn
