#pragma once
// The field-program contract as the OptiX drivers run it: the native
// artifact a driver's pipeline offers, checked against the scene's compiler
// requirements before any buffer is touched, and the provenance a driver
// records after its launches.

#include <cstdint>
#include <string>

#include "common/contract/field_program_requirements.h"
#include "common/contract/native_artifact.h"
#include "common/execution/execution_record.h"

namespace tarn::optix {

struct ArtifactRequest {
    bool turbid_domain = false;  // the scene has an optical turbid medium
    backend::FieldProgramProfile profile = backend::FieldProgramProfile::constant;
    std::int32_t key_number = 1;
    std::string source_identity;  // the artifact bytes' digest
};

// Builds the artifact and refuses through the shared mismatch error when it
// does not cover `compiler`. Returns the artifact.
backend::NativeArtifact check_artifact(const backend::FieldProgramRequirements& compiler,
                                       const ArtifactRequest& request);

// The record of a driver's result: backend "optix", the workflow, executor
// "optix.cuda." + workflow name, native, the artifact's provenance and the
// two times (negative: not measured).
backend::ExecutionRecord execution_record(backend::ExecutionWorkflow workflow, const std::string& workflow_name,
                                          const backend::NativeArtifact& artifact,
                                          const backend::FieldProgramRequirements& compiler,
                                          double pipeline_seconds = -1.0, double dispatch_seconds = -1.0);

}  // namespace tarn::optix
