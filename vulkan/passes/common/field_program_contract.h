#pragma once
// The field-program contract a Vulkan pass runs before any device work: the
// scene's native record must match the compiler's, and the artifact the pass
// loads (its shader file, named by the file's SHA-256) must cover it. Every
// refusal is "Field program requirement mismatch: ... No fallback was
// performed.".

#include <cstdint>
#include <optional>
#include <string>

#include "common/contract/field_program_selection.h"
#include "common/execution/execution_record.h"

namespace tarn::vulkan {

class VulkanSceneManager;

using backend::FieldProgramSelection;

// In order: the scene must hold compiler requirements; its native record is
// derived and compared; the source identity is the cached digest of
// `shader_file` beside the trace shader (its artifact-read messages when the
// file is missing, empty or unreadable); the artifact is made with backend
// "vulkan", domain "turbid" when the scene has optical turbid media else
// "mesh", the compiler's workflow, `artifact_profile` (the compiler's profile
// when not given) and `key_number`; the compiler's record must be covered by
// it. Compile the scene's material fields first.
FieldProgramSelection check_field_program_contract(
    const VulkanSceneManager& scene, const std::string& shader_file, int32_t key_number = 128,
    std::optional<backend::FieldProgramProfile> artifact_profile = std::nullopt);
// The same with a source identity the caller formed (a composite of files).
FieldProgramSelection check_field_program_contract_with_source(const VulkanSceneManager& scene,
                                                               const std::string& source_identity,
                                                               int32_t key_number = 128);

// The four field-program strings of the record, from the selection.
void fill_provenance(backend::ExecutionRecord& record, const FieldProgramSelection& selection);

}  // namespace tarn::vulkan
