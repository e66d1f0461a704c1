/*
 * Decides whether the built-in CPU program can serve a scene's compiled field requirements, and
 * returns those requirements together with the artifact that describes the program, the pair that
 * later goes into the execution record.
 */
#include "embree/integrators/shared/field_program_check.h"

#include "common/contract/field_program_mismatch.h"
#include "common/contract/native_program_identity.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

FieldProgramSelection check_field_program_contract(const EmbreeSceneManager& scene, bool raise_constant_to_state,
                                                   const char* domain) {
    scene.native_field_program_requirements();  // refuses a scene without, or disagreeing with, the compiler's record
    const auto& stored = scene.field_program_requirements();
    if (!stored) backend::throw_field_program_requirement_mismatch("native scene has no compiler Field requirements");
    FieldProgramSelection s{*stored, {}};
    // Only this copy may be raised. It goes into the artifact, while s.compiler keeps the profile
    // the scene was compiled with.
    backend::FieldProgramProfile profile = s.compiler.profile;
    if (raise_constant_to_state && scene.has_process_state_fields() &&
        profile == backend::FieldProgramProfile::constant)
        profile = backend::FieldProgramProfile::state;
    if (domain == nullptr) domain = scene.optical_turbid_media().empty() ? "mesh" : "turbid";
    s.artifact = backend::make_native_artifact("embree", domain, s.compiler.workflow, profile,
                                               backend::kCpuNativeProgramCapacity,
                                               backend::kCpuNativeProgramSourceSha256);
    // Called for its refusal alone. It comes last because it needs the finished artifact, with the
    // raised profile and the chosen domain.
    s.compiler.require_artifact_coverage(s.artifact);
    return s;
}

void fill_provenance(backend::ExecutionRecord& record, const FieldProgramSelection& selection) {
    backend::fill_field_program_provenance(record, selection.artifact, selection.compiler);
}

}  // namespace tarn::embree
