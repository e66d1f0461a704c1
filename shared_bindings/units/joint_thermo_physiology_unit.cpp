/*
 * Runs the joint thermo-physiology process for one Python request and packs thermal publications
 * for inspection. A run gives the process three callbacks, for parsing, stepping and packing, and
 * the last leaves its dictionary in a local that is then returned. Publications from the scene and
 * from a standalone record share one helper, so their keys agree.
 */
#include "shared_bindings/units/joint_thermo_physiology_unit.h"

#include <optional>
#include <cstddef>
#include <string>
#include <vector>

#include "common/process/joint/joint_thermo_physiology_process.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/execution/released_process_step.h"
#include "shared_bindings/process/joint_thermo_physiology_request.h"
#include "shared_bindings/process/joint_thermo_physiology_result.h"

namespace tarn::bindings {

namespace {

pybind11::dict pack_publication(const std::vector<float>* const (&arrays)[6]) {
    pybind11::dict d;
    // Position alone ties an array to its key, so both callers must list the arrays in key order;
    // swapping two would mislabel them without an error.
    for (std::size_t i = 0; i < 6; ++i) d[kJointThermalPublicationKeys[i]] = to_numpy(*arrays[i]);
    return d;
}

}  // namespace

pybind11::dict pack_joint_thermal_publication(const HostScene& scene) {
    const PrimitiveState& s = scene.primitive_state();
    const InstanceTurbidThermalState& t = s.instance_thermal;
    return pack_publication({&s.temperatures, &s.emissivities, &t.temperature_sunlit, &t.temperature_shaded,
                             &t.sunlit_fraction, &t.emissivity});
}

pybind11::dict pack_joint_thermal_publication(const backend::JointThermalSourcePublication& p) {
    return pack_publication({&p.primitive_temperature, &p.primitive_emissivity, &p.instance_temperature_sunlit,
                             &p.instance_temperature_shaded, &p.instance_sunlit_fraction, &p.instance_emissivity});
}

void arm_joint_result_fault(HostScene& scene, uint8_t fault) {
    // The offset keeps fault 0 distinct from an empty slot: it is stored as 1.
    scene.pending_joint_validation_fault() = static_cast<uint8_t>(fault + 1);
}

pybind11::dict run_joint_thermo_physiology_unit(backend::JointProcessBackend& backend, const pybind11::dict& request,
                                                const char* module, const char* executors) {
    // This string must outlive the process call, because the packing callback passes on a pointer
    // into it.
    const std::string executor = std::string(module) + "." + executors + ".joint_thermo_physiology";
    pybind11::dict result;
    backend::run_joint_thermo_physiology_process(
        backend, {[&] { return parse_joint_thermo_physiology_request(request); }, run_process_step_released,
                  [&](const backend::OwnedJointThermoPhysiologyRequest& parsed,
                      const backend::JointThermoPhysiologyState& state,
                      const std::optional<backend::FieldProgramSelection>& contract) {
                      // This creates Python objects, so the interpreter lock must be held again
                      // when the process calls it. An exception from any callback that leaves the
                      // process also leaves this function, and no partial dictionary is returned.
                      result = pack_joint_thermo_physiology_result(parsed, state, contract, module, executor.c_str());
                  }});
    return result;
}

}  // namespace tarn::bindings
