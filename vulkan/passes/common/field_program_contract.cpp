/*
 * Checks a scene's field-program record, then describes the shader artifact and requires it to
 * cover what the compiler asked for. Both public checks run the same two helpers in that order and
 * differ only in where the source identity comes from. The selection they return pairs the
 * compiler's requirements with the artifact, and fill_provenance later passes both to the
 * execution record.
 */
#include "vulkan/passes/common/field_program_contract.h"

#include "common/contract/field_program_mismatch.h"
#include "common/contract/native_field_program_requirements.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

void require_native_field_program_match(const VulkanSceneManager& scene) {
    const auto& stored = scene.field_program_requirements();
    if (!stored) backend::throw_field_program_requirement_mismatch("native scene has no compiler Field requirements");
    // Called for its refusal alone; the result is dropped.
    backend::native_field_program_requirements(backend::native_field_program_facts(
        scene.materials().size(), scene.material_medium_ids(), scene.optical_turbid_media(), scene.compiled_optical(),
        scene.field_resources(), stored));
}

// The selection for an artifact whose source identity is known; the scene
// has been checked.
FieldProgramSelection select_artifact(const VulkanSceneManager& scene, const std::string& source, int32_t key_number,
                                      std::optional<backend::FieldProgramProfile> artifact_profile) {
    // Dereferenced without a test, so require_native_field_program_match must have run on this
    // scene first.
    FieldProgramSelection s{*scene.field_program_requirements(), {}};
    const char* domain = scene.optical_turbid_media().empty() ? "mesh" : "turbid";
    // An explicit profile replaces the compiler's in the artifact only; the compiler's own record
    // stays as it was for the coverage check.
    s.artifact = backend::make_native_artifact("vulkan", domain, s.compiler.workflow,
                                               artifact_profile.value_or(s.compiler.profile), key_number, source);
    s.compiler.require_artifact_coverage(s.artifact);
    return s;
}

}  // namespace

FieldProgramSelection check_field_program_contract(const VulkanSceneManager& scene, const std::string& shader_file,
                                                   int32_t key_number,
                                                   std::optional<backend::FieldProgramProfile> artifact_profile) {
    require_native_field_program_match(scene);
    // The digest is asked for after the scene check, so a scene mismatch is reported ahead of a
    // shader file that cannot be read.
    return select_artifact(scene, cached_artifact_sha256(resolve_shader_path(scene.trace_shader(), shader_file)),
                           key_number, artifact_profile);
}

FieldProgramSelection check_field_program_contract_with_source(const VulkanSceneManager& scene,
                                                               const std::string& source, int32_t key_number) {
    require_native_field_program_match(scene);
    return select_artifact(scene, source, key_number, std::nullopt);
}

void fill_provenance(backend::ExecutionRecord& record, const FieldProgramSelection& selection) {
    backend::fill_field_program_provenance(record, selection.artifact, selection.compiler);
}

}  // namespace tarn::vulkan
