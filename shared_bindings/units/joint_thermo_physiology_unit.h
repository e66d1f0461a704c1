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

#include <string>

#include "common/process/joint/joint_process_backend.h"
#include "shared_bindings/guarded_scene_methods.h"

namespace tarn::bindings {

pybind11::dict run_joint_thermo_physiology_unit(backend::JointProcessBackend& backend, const pybind11::dict& request,
                                                const char* module);

template <class Scene, class Backend, const char* Module>
pybind11::dict execute_joint_thermo_physiology_unit(Scene& scene, pybind11::dict request) {
    Backend backend(scene, nullptr);
    return run_joint_thermo_physiology_unit(backend, request, Module);
}

template <class Scene, class Backend, const char* Module>
void bind_joint_thermo_physiology_function(pybind11::module_& m) {
    m.def(("_execute_joint_thermo_physiology_" + std::string(Module)).c_str(),
          guarded(&execute_joint_thermo_physiology_unit<Scene, Backend, Module>));
}

}  // namespace tarn::bindings
