/*
 * Brackets a driver's launches: before them it describes the driver's program as an artifact and
 * holds it against what the scene's compiler requires, and after them it turns that same artifact,
 * with the timings, into the provenance of the result.
 */
#include "optix/simulator/artifact_contract.h"

#include "common/contract/field_program_mismatch.h"

namespace tarn::optix {

backend::NativeArtifact check_artifact(const backend::FieldProgramRequirements& compiler,
                                       const ArtifactRequest& request) {
    // The dynamic backward variants and the photon drivers key their program
    // by the scene's band count, which is 0 after clear_for_reuse() until
    // set_num_bands and a build: the refusal names those calls.
    if (request.key_number < 1) {
        // Tested before the artifact is made, so a band count of 0 is reported with its remedy
        // instead of as a coverage mismatch.
        backend::throw_field_program_requirement_mismatch_with_remedy(
            "native program key is incomplete",
            "The scene has no bands (as after clear_for_reuse()): call scene.set_num_bands(n) with n >= 1, then "
            "scene.build_reuse_geometry() or scene.build().");
    }
    backend::NativeArtifact artifact =
        backend::make_native_artifact("optix", request.turbid_domain ? "turbid" : "mesh", compiler.workflow,
                                      request.profile, request.key_number, request.source_identity);
    // Throws when the artifact falls short, so an artifact that is returned has passed the check.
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
    // A workflow name of "optical_backward" gives the executor "optix.cuda.optical_backward".
    record.executor = "optix.cuda." + workflow_name;
    record.native = true;
    backend::fill_field_program_provenance(record, artifact, compiler);
    record.pipeline_create_jit_seconds = pipeline_seconds;
    record.dispatch_seconds = dispatch_seconds;
    return record;
}

}  // namespace tarn::optix
