// The scene side of the field-program contract: the facts the derivation of
// the native record needs, gathered from the scene as built.
#include "common/contract/native_field_program_requirements.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

backend::FieldProgramRequirements EmbreeSceneManager::native_field_program_requirements() const {
    return backend::native_field_program_requirements(
        backend::native_field_program_facts(materials_.size(), media_.material_medium_ids(), media_.media(),
                                            compiled_optical_, field_resources_, field_program_requirements_));
}

}  // namespace tarn::embree
