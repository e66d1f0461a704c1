#pragma once
// The joint thermo-physiology process over any backend: the field-program
// contract (the scene's choice of domain) when the host set requirements,
// the caller's conversion of the request, the staging (the caller's runner
// releases the interpreter lock around it), the armed validation fault,
// spent by every run that gets this far, the independent validation of a
// converged result, the caller's packaging and, for a converged result, the
// commit. A failure at any step leaves the scene as it was.

#include <functional>
#include <optional>

#include "common/contract/field_program_selection.h"
#include "common/process/joint/joint_process_backend.h"
#include "common/process/joint/joint_radiation_stage.h"
#include "common/process/joint_thermo_physiology_request.h"
#include "common/process/process_step_runner.h"

namespace tarn::backend {

// What the caller of the process does around the driver's steps.
struct JointThermoPhysiologySteps {
    std::function<OwnedJointThermoPhysiologyRequest()> parse;
    ProcessStepRunner run_staging = run_step_in_place;
    std::function<void(const OwnedJointThermoPhysiologyRequest&, const JointThermoPhysiologyState&,
                       const std::optional<FieldProgramSelection>&)>
        package;
};

void run_joint_thermo_physiology_process(JointProcessBackend& backend, const JointThermoPhysiologySteps& steps);

// What the radiation stages read of the backend's scene and the passes they
// trace; the backend must outlive the view.
JointRadiationScene joint_radiation_scene(const JointProcessBackend& backend);

// The staging and the validation over the backend's scene.
StagedJointThermoPhysiology stage_joint_thermo_physiology(const JointProcessBackend& backend,
                                                          const OwnedJointThermoPhysiologyRequest& request);
void validate_joint_result(const JointProcessBackend& backend, const OwnedJointThermoPhysiologyRequest& request,
                           const StagedJointThermoPhysiology& staged);

}  // namespace tarn::backend
