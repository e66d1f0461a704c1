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

}  // namespace

void bind_radiative_coupling(py::module_& m) {
    m.def("_debug_joint_thermo_physiology_embree", guarded(&debug_joint_state), py::arg("scene"), py::pos_only());
    m.def("_debug_joint_thermal_publication_embree", guarded(&debug_joint_thermal_publication<EmbreeSceneManager>),
          py::arg("scene"), py::pos_only());
    // The fault is read by the strict integer reader.
    def_strict(m, "_fail_next_joint_result_validation_embree",
               guarded(&fail_next_joint_result_validation<EmbreeSceneManager>), py::arg("scene"), py::arg("fault"),
               py::pos_only());
    bind_joint_thermo_physiology_function<EmbreeSceneManager, embree::CpuJointProcessBackend, kEmbreeModule>(m);
}

}  // namespace tarn::bindings
