// The radiative coupling unit: the joint thermo-physiology process of mesh
// and turbid elements, checked independently and committed into the scene,
// two read-only views of what the last commit left, and the test hook that
// corrupts the next staged result. The process holds the scene's use guard
// exclusively; the interpreter lock is released while it solves (Ctrl-C
// honoured).
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "shared_bindings/execution/released_render.h"
#include "embree/bindings/units/unit_binders.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/joint_result_validation.h"
#include "embree/processes/joint_thermo_physiology_commit.h"
#include "common/process/joint/joint_validation_faults.h"
#include "embree/processes/process_contract.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/process/joint_thermo_physiology_request.h"
#include "shared_bindings/process/joint_thermo_physiology_result.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;
using embree::EmbreeSceneManager;

constexpr const char* kExecutor = "embree.cpp.joint_thermo_physiology";

py::dict execute_joint_thermo_physiology(EmbreeSceneManager& scene, py::dict request) {
    // No domain named: the contract takes "turbid" when the scene holds turbid media, else "mesh".
    const std::optional<backend::FieldProgramSelection> contract = embree::check_process_contract(scene, nullptr);
    const backend::OwnedJointThermoPhysiologyRequest parsed = parse_joint_thermo_physiology_request(request);
    embree::StagedJointThermoPhysiology staged =
        run_released([&] { return embree::stage_joint_thermo_physiology(scene, parsed); });

    // Spent by every call that gets this far, whatever follows.
    const uint8_t fault = scene.pending_joint_validation_fault();
    scene.pending_joint_validation_fault() = 0;
    if (fault != 0) backend::inject_joint_validation_fault(staged, parsed, static_cast<uint8_t>(fault - 1));

    const bool converged = staged.state.converged != 0;
    if (converged) embree::validate_joint_result(scene, parsed, staged);
    py::dict result = pack_joint_thermo_physiology_result(parsed, staged.state, contract, "embree", kExecutor);
    if (converged) embree::commit_joint_thermo_physiology(scene, std::move(staged));
    return result;
}

py::dict debug_joint_state(const EmbreeSceneManager& scene) {
    py::dict d;
    d["state_id"] = py::int_(scene.joint_state().state_id);
    d["has_values"] = py::bool_(!scene.joint_state().temperature.empty());
    return d;
}

py::dict debug_joint_thermal_publication(const EmbreeSceneManager& scene) {
    const PrimitiveState& s = scene.primitive_state();
    py::dict d;
    d["primitive_temperature"] = to_numpy(s.temperatures);
    d["primitive_emissivity"] = to_numpy(s.emissivities);
    d["instance_temperature_sunlit"] = to_numpy(s.instance_thermal.temperature_sunlit);
    d["instance_temperature_shaded"] = to_numpy(s.instance_thermal.temperature_shaded);
    d["instance_sunlit_fraction"] = to_numpy(s.instance_thermal.sunlit_fraction);
    d["instance_emissivity"] = to_numpy(s.instance_thermal.emissivity);
    return d;
}

// 255 wraps to 0 and so disarms.
void fail_next_joint_result_validation(EmbreeSceneManager& scene, uint8_t fault) {
    scene.pending_joint_validation_fault() = static_cast<uint8_t>(fault + 1);
}

}  // namespace

void bind_radiative_coupling(py::module_& m) {
    m.def("_debug_joint_thermo_physiology_embree", guarded(&debug_joint_state));
    m.def("_debug_joint_thermal_publication_embree", guarded(&debug_joint_thermal_publication));
    m.def("_fail_next_joint_result_validation_embree", guarded(&fail_next_joint_result_validation));
    m.def("_execute_joint_thermo_physiology_embree", guarded(&execute_joint_thermo_physiology));
}

}  // namespace tarn::bindings
