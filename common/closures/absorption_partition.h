#pragma once
// The share of absorbed radiation a material's absorption partition field
// assigns at a shading point.

#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/fields/field_evaluation.h"
#include "common/fields/field_value.h"
#include "common/materials/material_records.h"
#include "common/scene/table_entry.h"

namespace tarn {

TARN_HOST_DEVICE inline FieldValue evaluate_absorption_partition(const ClosureSceneView& scene,
                                                                 const MaterialData& material,
                                                                 const FieldContext& context) {
    const CompiledOpticalProperty* property = optical_property_of(scene, material);
    if (property == nullptr) return FieldValue::none();
    return evaluate_spectral_field(scene.fields, property->absorption_partition, context,
                                   FieldQuantity::AbsorptionPartition);
}

// Whether material `material` (an index into the material table) has an
// absorption partition field at all.
TARN_HOST_DEVICE inline bool has_absorption_partition(const ClosureSceneView& scene, std::int32_t material) {
    if (scene.materials == nullptr || !table_has_entry(material, scene.material_count)) return false;
    const CompiledOpticalProperty* property = optical_property_of(scene, scene.materials[material]);
    return property != nullptr && property->absorption_partition >= 0;
}

}  // namespace tarn
