#pragma once
// The reflectance a LiDAR echo sees: surface echoes read the hit material's
// closure by registered surface model, volume echoes the mean leaf
// reflectance of the material that bounds a turbid medium.

#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/closures/material_optical_closure.h"
#include "common/closures/registered_surface_albedo.h"
#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/materials/registered_surface_ids.h"
#include "common/scene/table_entry.h"

namespace tarn::lidar {

namespace echo_detail {

TARN_HOST_DEVICE inline const MaterialData* material_at(const ClosureSceneView& scene, int32_t id) {
    if (scene.materials == nullptr || !table_has_entry(id, scene.material_count)) return nullptr;
    return &scene.materials[id];
}

}  // namespace echo_detail

// Reflectance of the surface at `context` (material, side and band taken from
// it): "surface.lambertian" its front reflectance, "surface.diffuse_transmitter"
// the reflectance of the side hit, "surface.rpv" its amplitude rho0; 0 for
// "surface.water", any other model or material type, an unknown material or
// an invalid closure.
TARN_HOST_DEVICE inline float lidar_surface_echo_reflectance(const ClosureSceneView& scene,
                                                             const FieldContext& context) {
    const MaterialData* material = echo_detail::material_at(scene, context.material_id);
    if (material == nullptr || material->type != MaterialType::RegisteredSurface) return 0.0f;
    const uint32_t model = material->surface_model_id;
    if (model != kSurfaceLambertianId && model != kSurfaceDiffuseTransmitterId && model != kSurfaceRpvId) return 0.0f;
    const OpticalClosure c = evaluate_optical_closure(scene, *material, context);
    if (!c.valid) return 0.0f;
    if (model == kSurfaceLambertianId) return c.reflectance_front;
    if (model == kSurfaceDiffuseTransmitterId) return context.is_back_face ? c.reflectance_back : c.reflectance_front;
    return c.rpv_rho0;
}

// Front plus back reflectance of the leaves of a medium bounded by material
// `material_id`, in `band`, for a context without position. 0 when the
// material is unknown or not one of the four built-in registered surfaces;
// each side counts 0 when its closure is invalid.
TARN_HOST_DEVICE inline float lidar_leaf_reflectance_sum(const ClosureSceneView& scene, int32_t material_id,
                                                         int32_t band) {
    const MaterialData* material = echo_detail::material_at(scene, material_id);
    if (material == nullptr || material->type != MaterialType::RegisteredSurface ||
        !is_registered_surface_model(material->surface_model_id))
        return 0.0f;
    FieldContext c;  // no position: origin, normals +z, no element and no material
    c.band = band;
    c.wavelength_nm = band_wavelength_or(scene, band, 0.0f);
    float sum = 0.0f;
    for (int side = 0; side < 2; ++side) {  // front, then back
        c.is_back_face = side != 0;
        const OpticalClosure closure = evaluate_optical_closure(scene, *material, c);
        sum += closure.valid ? closure.reflectance : 0.0f;
    }
    return sum;
}

}  // namespace tarn::lidar
