// "process.radiative_coupling" on the Vulkan module: the shared joint
// thermo-physiology process over the scene's Vulkan backend, its executor
// "vulkan.slang.joint_thermo_physiology", with the scene's joint generations
// and counters after the run under "residency"; the two test hooks (the next
// generation refused, the next staged result corrupted) and the two
// diagnostics (the counters, the published thermal state).
#include <pybind11/pybind11.h>

#include <cstdint>

#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/units/joint_thermo_physiology_unit.h"
#include "vulkan/processes/vulkan_joint_process_backend.h"
#include "vulkan/units/turbid_process_unit_names.h"
#include "vulkan/units/unit_binders.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;
using vulkan::VulkanJointResidency;
using vulkan::VulkanSceneManager;

void put_counters(py::dict& d, const VulkanJointResidency& r) {
    d["joint_generation"] = py::int_(r.joint_generation);
    d["mesh_generation"] = py::int_(r.mesh_generation);
    d["turbid_generation"] = py::int_(r.turbid_generation);
    d["iteration_dispatches"] = py::int_(r.iteration_dispatches);
    d["scalar_downloads"] = py::int_(r.scalar_downloads);
    d["element_downloads"] = py::int_(r.element_downloads);
}

py::dict debug_joint_counters(const VulkanSceneManager& scene) {
    py::dict d;
    put_counters(d, scene.joint_residency());
    d["state_id"] = py::int_(scene.joint_state().state_id);
    d["has_values"] = py::bool_(!scene.joint_state().temperature.empty());
    return d;
}

void fail_next_joint_generation(VulkanSceneManager& scene) { scene.joint_residency().fail_next_generation = true; }

// A run that returns has committed when it converged and changed nothing
// otherwise, so the scene's counters now are those the commit left.
py::dict execute_joint_thermo_physiology(VulkanSceneManager& scene, py::dict request) {
    py::dict result = execute_joint_thermo_physiology_unit<VulkanSceneManager, vulkan::VulkanJointProcessBackend,
                                                           kVulkanModule, kSlangExecutors>(scene, request);
    py::dict residency;
    put_counters(residency, scene.joint_residency());
    result["residency"] = residency;
    return result;
}

}  // namespace

void bind_radiative_coupling(py::module_& m) {
    // Positional only, as the other modules' forms.
    m.def("_fail_next_joint_generation_vulkan", guarded(&fail_next_joint_generation), py::arg("scene"),
          py::pos_only());
    // A fault outside 0 to 255 fails the argument's conversion.
    m.def("_fail_next_joint_result_validation_vulkan",
          guarded(&fail_next_joint_result_validation<VulkanSceneManager>), py::arg("scene"), py::arg("fault"),
          py::pos_only());
    m.def("_debug_joint_thermo_physiology_vulkan", guarded(&debug_joint_counters), py::arg("scene"), py::pos_only());
    m.def("_debug_joint_thermal_publication_vulkan", guarded(&debug_joint_thermal_publication<VulkanSceneManager>),
          py::arg("scene"), py::pos_only());
    m.def("_execute_joint_thermo_physiology_vulkan", guarded(&execute_joint_thermo_physiology), py::arg("scene"),
          py::arg("request"), py::pos_only());
}

}  // namespace tarn::bindings
