#pragma once
// An executor's description of its built-in native program: what it covers,
// its source identity and the key under which it is reported.

#include <cstdint>
#include <string>

#include "common/contract/field_program_requirements.h"
#include "common/execution/execution_record.h"

namespace tarn::backend {

struct NativeArtifact {
    // identity_sha256 holds the program's source identity.
    FieldProgramRequirements coverage;
    // backend:workflow:domain:profile:capacity:v<semantic version>
    std::string key;
};

// Refuses "native program key is incomplete" (empty backend or domain, capacity
// not positive), "native program coverage workflow is unknown" (a workflow
// without a name) and "native artifact source identity is not SHA-256". A
// profile without a name covers nothing.
NativeArtifact make_native_artifact(const std::string& backend, const std::string& domain,
                                    FieldWorkflowProgram workflow, FieldProgramProfile profile,
                                    std::int32_t capacity, const std::string& source_identity);

// Fills the four field-program strings of an execution record from the
// artifact an executor selected and the compiler's record it ran against.
void fill_field_program_provenance(ExecutionRecord& record, const NativeArtifact& artifact,
                                   const FieldProgramRequirements& compiler);

}  // namespace tarn::backend
