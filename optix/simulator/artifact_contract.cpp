#include "optix/simulator/artifact_contract.h"

namespace tarn::optix {

backend::NativeArtifact check_artifact(const backend::FieldProgramRequirements& compiler,
                                       const ArtifactRequest& request) {
    backend::NativeArtifact artifact =
        backend::make_native_artifact("optix", request.turbid_domain ? "turbid" : "mesh", compiler.workflow,
                                      request.profile, request.key_number, request.source_identity);
    compiler.require_artifact_coverage(artifact);
    return artifact;
}

backend::ExecutionRecord execution_record(backend::ExecutionWorkflow workflow, const std::string& workflow_name,
                                          const backend::NativeArtifact& artifact,
                                          const backend::FieldProgramRequirements& compiler, double pipeline_seconds,
                                          double dispatch_seconds) {
    backend::ExecutionRecord record;
    record.backend = backend::ExecutionBackend::optix;
    record.workflow = workflow;
    record.executor = "optix.cuda." + workflow_name;
    record.native = true;
    backend::fill_field_program_provenance(record, artifact, compiler);
    record.pipeline_create_jit_seconds = pipeline_seconds;
    record.dispatch_seconds = dispatch_seconds;
    return record;
}

}  // namespace tarn::optix
