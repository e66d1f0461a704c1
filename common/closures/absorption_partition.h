#pragma once
// The share of absorbed radiation a material's absorption partition field
// assigns at a shading point.

#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/fields/field_context.h"
#include "common/fields/field_value.h"
#include "common/materials/material_records.h"

namespace tarn {

FieldValue evaluate_absorption_partition(const ClosureSceneView& scene, const MaterialData& material,
                                         const FieldContext& context);

// Whether material `material` (an index into the material table) has an
// absorption partition field at all.
bool has_absorption_partition(const ClosureSceneView& scene, std::int32_t material);

}  // namespace tarn
