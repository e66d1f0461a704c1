// The scene side of the field-program contract: the facts the derivation of
// the native record needs, gathered from the scene as built.
#include "common/contract/native_field_program_requirements.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

backend::FieldProgramRequirements EmbreeSceneManager::native_field_program_requirements() const {
    backend::NativeFieldProgramFacts facts;
    facts.material_count = materials_.size();
    facts.material_medium_ids = media_.material_medium_ids();
    facts.medium_kinds.reserve(media_.media().size());
    for (const OpticalTurbidMediumData& m : media_.media()) facts.medium_kinds.push_back(m.medium_kind);
    facts.closure_kinds.reserve(compiled_optical_.size());
    for (const CompiledOpticalProperty& p : compiled_optical_) facts.closure_kinds.push_back(p.closure_kind);
    facts.texture_bindings = field_resources_.texture_bindings();
    facts.textures = field_resources_.textures();
    facts.compiler = field_program_requirements_;
    return backend::native_field_program_requirements(facts);
}

}  // namespace tarn::embree
