#pragma once
// The joint thermo-physiology process of the "process.radiative_coupling"
// unit as every module offers it over its process backend:
// _execute_joint_thermo_physiology_<module>(scene, request), checked
// independently and committed into the scene when it converged. The call
// holds the scene's use guard exclusively; the interpreter lock is released
// while it solves (Ctrl-C honoured). `Module` names the module in the
// function name and the result ("embree"); `Backend` is built from the scene
// for the call, with no contract domain: the scene's own.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "common/process/joint/joint_process_backend.h"
#include "common/scene/host_scene.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/units/turbid_process_units.h"

namespace tarn::bindings {

// The keys of a thermal source publication's six arrays, in their order.
inline constexpr const char* kJointThermalPublicationKeys[6] = {
    "primitive_temperature",       "primitive_emissivity",     "instance_temperature_sunlit",
    "instance_temperature_shaded", "instance_sunlit_fraction", "instance_emissivity"};

// The thermal publication the last joint commit left in the scene, as
// six float32 arrays (empty before the first).
pybind11::dict pack_joint_thermal_publication(const HostScene& scene);
// A publication's six arrays as float32 arrays.
pybind11::dict pack_joint_thermal_publication(const backend::JointThermalSourcePublication& publication);

// Arms the next run's validation fault: the fault + 1 in the scene's slot,
// so 255 wraps to 0 and disarms.
void arm_joint_result_fault(HostScene& scene, uint8_t fault);

template <class Scene>
pybind11::dict debug_joint_thermal_publication(const Scene& scene) {
    return pack_joint_thermal_publication(scene);
}

template <class Scene>
void fail_next_joint_result_validation(Scene& scene, uint8_t fault) {
    arm_joint_result_fault(scene, fault);
}

// The executor is "<module>.<executors>.joint_thermo_physiology".
pybind11::dict run_joint_thermo_physiology_unit(backend::JointProcessBackend& backend, const pybind11::dict& request,
                                                const char* module, const char* executors);

template <class Scene, class Backend, const char* Module, const char* Executors>
pybind11::dict execute_joint_thermo_physiology_unit(Scene& scene, pybind11::dict request) {
    Backend backend(scene, nullptr);
    return run_joint_thermo_physiology_unit(backend, request, Module, Executors);
}

template <class Scene, class Backend, const char* Module, const char* Executors = kCppExecutors>
void bind_joint_thermo_physiology_function(pybind11::module_& m) {
    m.def(("_execute_joint_thermo_physiology_" + std::string(Module)).c_str(),
          guarded(&execute_joint_thermo_physiology_unit<Scene, Backend, Module, Executors>), pybind11::arg("scene"),
          pybind11::arg("request"), pybind11::pos_only());
}

}  // namespace tarn::bindings
