// The radiative coupling unit: the joint thermo-physiology process of mesh
// and turbid elements, checked independently and committed into the scene,
// two read-only views of what the last commit left, and the test hook that
// corrupts the next staged result. The process holds the scene's use guard
// exclusively; the interpreter lock is released while it solves (Ctrl-C
// honoured).
#include <pybind11/pybind11.h>

#include <cstdint>

#include "embree/bindings/units/unit_binders.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/cpu_joint_process_backend.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/strict_integer_parameters.h"
#include "shared_bindings/units/joint_thermo_physiology_unit.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;
using embree::EmbreeSceneManager;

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

// 255 wraps to 0 and so disarms; the fault is read by the strict integer reader.
void fail_next_joint_result_validation(EmbreeSceneManager& scene, uint8_t fault) {
    scene.pending_joint_validation_fault() = static_cast<uint8_t>(fault + 1);
}

}  // namespace

void bind_radiative_coupling(py::module_& m) {
    m.def("_debug_joint_thermo_physiology_embree", guarded(&debug_joint_state));
    m.def("_debug_joint_thermal_publication_embree", guarded(&debug_joint_thermal_publication));
    def_strict(m, "_fail_next_joint_result_validation_embree", guarded(&fail_next_joint_result_validation));
    bind_joint_thermo_physiology_function<EmbreeSceneManager, embree::CpuJointProcessBackend, kEmbreeModule>(m);
}

}  // namespace tarn::bindings
