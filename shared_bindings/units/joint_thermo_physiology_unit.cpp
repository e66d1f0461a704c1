#include "shared_bindings/units/joint_thermo_physiology_unit.h"

#include <optional>
#include <string>

#include "common/process/joint/joint_thermo_physiology_process.h"
#include "shared_bindings/execution/released_process_step.h"
#include "shared_bindings/process/joint_thermo_physiology_request.h"
#include "shared_bindings/process/joint_thermo_physiology_result.h"

namespace tarn::bindings {

pybind11::dict run_joint_thermo_physiology_unit(backend::JointProcessBackend& backend, const pybind11::dict& request,
                                                const char* module) {
    const std::string executor = std::string(module) + ".cpp.joint_thermo_physiology";
    pybind11::dict result;
    backend::run_joint_thermo_physiology_process(
        backend, {[&] { return parse_joint_thermo_physiology_request(request); }, run_process_step_released,
                  [&](const backend::OwnedJointThermoPhysiologyRequest& parsed,
                      const backend::JointThermoPhysiologyState& state,
                      const std::optional<backend::FieldProgramSelection>& contract) {
                      result = pack_joint_thermo_physiology_result(parsed, state, contract, module, executor.c_str());
                  }});
    return result;
}

}  // namespace tarn::bindings
