/*
 * Drives one joint run from the parsed request to the commit, and adapts a backend to the narrower
 * views that the radiation, staging and validation code take. The staged result is a local value
 * that passes through staging, an optional injected fault, validation and packaging. It reaches
 * the scene only in the last step, and only when converged.
 */
#include "common/process/joint/joint_thermo_physiology_process.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/process/joint/joint_radiation_stage.h"
#include "common/process/joint/joint_result_validation.h"
#include "common/process/joint/joint_thermo_physiology_staging.h"
#include "common/process/joint/joint_validation_faults.h"
#include "common/validation/requests/thermal_argument_rules.h"

namespace tarn::backend {

// Counts, media and domains are read at once, while geometry, areas and longwave tracing are
// callbacks that ask the backend when they are invoked. The callbacks hold a reference to the
// backend.
JointRadiationScene joint_radiation_scene(const JointProcessBackend& backend) {
    return JointRadiationScene{
        static_cast<std::size_t>(backend.primitive_count()),
        backend.instance_count(),
        backend.optical_turbid_media(),
        backend.turbid_domains(),
        [&backend] { return backend.primitive_geometry(); },
        [&backend] { return backend.primitive_areas(); },
        [&backend](const requests::LeafRRTRequest& request) {
            TurbidLeafRRTResult result = backend.trace_leaf_rrt(request);
            return JointIncidentLongwave{std::move(result.absorbed_top), std::move(result.absorbed_bottom)};
        }};
}

StagedJointThermoPhysiology stage_joint_thermo_physiology(const JointProcessBackend& backend,
                                                          const OwnedJointThermoPhysiologyRequest& request) {
    // The staging view keeps a reference to this object, so it needs a name and must live until
    // the staging call has returned.
    const JointRadiationScene radiation = joint_radiation_scene(backend);
    const JointStagingScene staging{backend.joint_process_label(), backend.is_built(), backend.turbid_states(),
                                    radiation, backend.joint_coupling_solve(),
                                    [&backend](const OwnedJointThermoPhysiologyRequest& r) {
                                        backend.admit_joint_request(r);
                                    },
                                    backend.joint_turbid_state_label()};
    return stage_joint_thermo_physiology(staging, request);
}

void validate_joint_result(const JointProcessBackend& backend, const OwnedJointThermoPhysiologyRequest& request,
                           const StagedJointThermoPhysiology& staged) {
    const JointValidationScene view{backend.primitive_count(), static_cast<int32_t>(backend.instance_count()),
                                    backend.turbid_domains()};
    validate_joint_result(view, request, staged);
}

void run_joint_thermo_physiology_process(JointProcessBackend& backend, const JointThermoPhysiologySteps& steps) {
    // The backend names no domain: the contract takes "turbid" when the scene holds turbid media, else "mesh".
    const std::optional<FieldProgramSelection> contract =
        process_field_program_contract(backend, ContractUse::when_required);
    const OwnedJointThermoPhysiologyRequest parsed = steps.parse();
    // The light and the temperatures the radiation stage reads as given: a negative sky would be negative light.
    validation::require_sky_lw_radiance(parsed.sky_lw_radiance);
    require_joint_emitting_temperatures(parsed);
    // Declared outside the step because the runner only runs a callable; the result comes back
    // through the captured reference.
    StagedJointThermoPhysiology staged;
    steps.run_staging([&] { staged = stage_joint_thermo_physiology(backend, parsed); });

    // Spent by every call that gets this far, whatever follows.
    const uint8_t fault = backend.take_joint_validation_fault();
    // The armed value is one above the fault's index, since 0 means none: a stored 1 injects fault
    // 0.
    if (fault != 0) inject_joint_validation_fault(staged, parsed, static_cast<uint8_t>(fault - 1));

    const bool converged = staged.state.converged != 0;
    if (converged) validate_joint_result(backend, parsed, staged);
    // An unconverged state is packaged too, though it is neither validated nor committed.
    // Packaging has to precede the commit, which moves the state away, and an exception thrown
    // here still leaves the scene unchanged.
    steps.package(parsed, staged.state, contract);
    if (converged) backend.commit_joint_thermo_physiology(std::move(staged));
}

}  // namespace tarn::backend
