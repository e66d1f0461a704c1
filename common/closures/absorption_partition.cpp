/*
 * Finds a material's absorption partition through its compiled optical row, either evaluating the
 * field at a shading point or only telling from the indices whether one is assigned.
 */
#include "common/closures/absorption_partition.h"

#include "common/fields/field_evaluation.h"

namespace tarn {

FieldValue evaluate_absorption_partition(const ClosureSceneView& scene, const MaterialData& material,
                                         const FieldContext& context) {
    const CompiledOpticalProperty* property = optical_property_of(scene, material);
    if (property == nullptr) return FieldValue::none();
    return evaluate_spectral_field(scene.fields, property->absorption_partition, context,
                                   FieldQuantity::AbsorptionPartition);
}

bool has_absorption_partition(const ClosureSceneView& scene, std::int32_t material) {
    // Has to come before the table is indexed; a null table or an index of -1 gives false.
    if (scene.materials == nullptr || material < 0 || material >= scene.material_count) return false;
    const CompiledOpticalProperty* property = optical_property_of(scene, scene.materials[material]);
    return property != nullptr && property->absorption_partition >= 0;
}

}  // namespace tarn
