#pragma once
// The reflectance a LiDAR echo sees: surface echoes read the hit material's
// closure by registered surface model, volume echoes the mean leaf
// reflectance of the material that bounds a turbid medium.

#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/fields/field_context.h"

namespace tarn::lidar {

// Reflectance of the surface at `context` (material, side and band taken from
// it): "surface.lambertian" its front reflectance, "surface.diffuse_transmitter"
// the reflectance of the side hit, "surface.rpv" its amplitude rho0; 0 for
// "surface.water", any other model or material type, an unknown material or
// an invalid closure.
float lidar_surface_echo_reflectance(const ClosureSceneView& scene, const FieldContext& context);

// Front plus back reflectance of the leaves of a medium bounded by material
// `material_id`, in `band`, for a context without position. 0 when the
// material is unknown or not one of the four built-in registered surfaces;
// each side counts 0 when its closure is invalid.
float lidar_leaf_reflectance_sum(const ClosureSceneView& scene, int32_t material_id, int32_t band);

}  // namespace tarn::lidar
