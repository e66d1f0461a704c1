/*
 * Reads an echo's reflectance from material closures: one model-dependent value for a surface hit,
 * or both sides added up for leaves. Materials that cannot be resolved give 0 instead of an error.
 */
#include "common/lidar/lidar_echo_reflectance.h"

#include "common/closures/material_optical_closure.h"
#include "common/closures/registered_surface_albedo.h"
#include "common/materials/registered_surface_ids.h"

namespace tarn::lidar {
namespace {

// Null for an id outside the table; the pointer is borrowed from the scene.
const MaterialData* material_at(const ClosureSceneView& scene, int32_t id) {
    if (scene.materials == nullptr || id < 0 || id >= scene.material_count) return nullptr;
    return &scene.materials[id];
}

}  // namespace

float lidar_surface_echo_reflectance(const ClosureSceneView& scene, const FieldContext& context) {
    const MaterialData* material = material_at(scene, context.material_id);
    if (material == nullptr || material->type != MaterialType::RegisteredSurface) return 0.0f;
    const uint32_t model = material->surface_model_id;
    // Other models leave before the closure is evaluated, so the last return below is reached only
    // by the RPV model.
    if (model != kSurfaceLambertianId && model != kSurfaceDiffuseTransmitterId && model != kSurfaceRpvId) return 0.0f;
    const OpticalClosure c = evaluate_optical_closure(scene, *material, context);
    if (!c.valid) return 0.0f;
    // The front value is used even when the back face was hit.
    if (model == kSurfaceLambertianId) return c.reflectance_front;
    if (model == kSurfaceDiffuseTransmitterId) return context.is_back_face ? c.reflectance_back : c.reflectance_front;
    return c.rpv_rho0;
}

float lidar_leaf_reflectance_sum(const ClosureSceneView& scene, int32_t material_id, int32_t band) {
    const MaterialData* material = material_at(scene, material_id);
    if (material == nullptr || material->type != MaterialType::RegisteredSurface ||
        !is_registered_surface_model(material->surface_model_id))
        return 0.0f;
    FieldContext c;  // no position: origin, normals +z, no element and no material
    c.band = band;
    c.wavelength_nm = band_wavelength_or(scene, band, 0.0f);
    float sum = 0.0f;
    // The sum is not averaged here: 0.3 front and 0.2 back give 0.5, which the medium walk halves
    // to 0.25. An invalid side adds 0 but still counts in that halving.
    for (const bool back : {false, true}) {
        c.is_back_face = back;
        const OpticalClosure closure = evaluate_optical_closure(scene, *material, c);
        sum += closure.valid ? closure.reflectance : 0.0f;
    }
    return sum;
}

}  // namespace tarn::lidar
