#include "shared_bindings/units/joint_thermo_physiology_unit.h"

#include <optional>
#include <string>

#include "common/process/joint/joint_thermo_physiology_process.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/execution/released_process_step.h"
#include "shared_bindings/process/joint_thermo_physiology_request.h"
#include "shared_bindings/process/joint_thermo_physiology_result.h"

namespace tarn::bindings {

pybind11::dict pack_joint_thermal_publication(const HostScene& scene) {
    const PrimitiveState& s = scene.primitive_state();
    pybind11::dict d;
    d["primitive_temperature"] = to_numpy(s.temperatures);
    d["primitive_emissivity"] = to_numpy(s.emissivities);
    d["instance_temperature_sunlit"] = to_numpy(s.instance_thermal.temperature_sunlit);
    d["instance_temperature_shaded"] = to_numpy(s.instance_thermal.temperature_shaded);
    d["instance_sunlit_fraction"] = to_numpy(s.instance_thermal.sunlit_fraction);
    d["instance_emissivity"] = to_numpy(s.instance_thermal.emissivity);
    return d;
}

void arm_joint_result_fault(HostScene& scene, uint8_t fault) {
    scene.pending_joint_validation_fault() = static_cast<uint8_t>(fault + 1);
}

pybind11::dict run_joint_thermo_physiology_unit(backend::JointProcessBackend& backend, const pybind11::dict& request,
                                                const char* module, const char* executors) {
    const std::string executor = std::string(module) + "." + executors + ".joint_thermo_physiology";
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
