/*
 * Checks a scene's field program only if requirements are set on it; otherwise the selection stays
 * empty, and filling the provenance then leaves the record unchanged.
 */
#include "embree/processes/process_contract.h"

#include "embree/embree_scene_manager.h"

namespace tarn::embree {

std::optional<FieldProgramSelection> check_process_contract(const EmbreeSceneManager& scene, const char* domain) {
    if (!scene.field_program_requirements()) return std::nullopt;
    return check_field_program_contract(scene, /*raise_constant_to_state=*/false, domain);
}

void fill_process_provenance(backend::ExecutionRecord& record, const std::optional<FieldProgramSelection>& selection) {
    if (selection) fill_provenance(record, *selection);
}

}  // namespace tarn::embree
