#pragma once
// How the OptiX process functions reach their operation: the simulator and,
// where the function takes one, the scene (null for None where the scene is
// optional), handed to the shared unit body in place of the CPU's scene.
// The body releases the interpreter lock while the operation runs; a given
// scene is held for reading or for a change for that time.

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "common/execution/scene_use_guard.h"
#include "optix/processes/optix_processes.h"
#include "shared_bindings/docs/process_function_doc.h"
#include "shared_bindings/units/process_unit_forms.h"
#include "shared_bindings/units/process_unit_function.h"

namespace tarn::bindings {

struct OptixProcessCall {
    optix::Simulator& simulator;
    optix::SceneManager* scene;
};

// The scene's use for the operation: read, or change.
template <class Use>
struct OptixSceneUse {
    explicit OptixSceneUse(const optix::SceneManager* scene) {
        if (scene != nullptr) use.emplace(scene->use_guard());
    }
    std::optional<Use> use;
};

template <class Form, auto Run>
pybind11::dict optix_process_function(OptixProcessCall call, const pybind11::dict& request) {
    return process_unit_function<Form, OptixProcessCall, Run, UnitSceneUse::none, UnitLock::released>(call, request);
}

// The Args lines of the simulator and the scene in the docstrings of the
// three call shapes below.
inline constexpr const char* kOptixSimulatorArgDoc =
    "    simulator: the Simulator whose device runs the process (None refused).\n";
inline constexpr const char* kOptixSceneArgDoc =
    "    scene: the SceneManager of the elements (None refused); what the process reads or\n"
    "        changes of it is said above.\n";
inline constexpr const char* kOptixOptionalSceneArgDoc =
    "    scene: the SceneManager of the elements, or None to run without a scene (and without\n"
    "        the field-program check).\n";

// f(simulator, request), f(simulator, scene, request) with the scene
// required (None refused), or with the scene optional.
template <class Form, auto Run>
void def_optix_process(pybind11::module_& m, const char* name, const ProcessFunctionDoc& doc) {
    m.def(
        name,
        [](optix::Simulator& simulator, const pybind11::dict& request) {
            return optix_process_function<Form, Run>({simulator, nullptr}, request);
        },
        pybind11::arg("simulator").none(false), pybind11::arg("request"),
        process_function_doc(doc, kOptixSimulatorArgDoc).c_str());
}
template <class Form, auto Run>
void def_optix_scene_process(pybind11::module_& m, const char* name, const ProcessFunctionDoc& doc) {
    m.def(
        name,
        [](optix::Simulator& simulator, optix::SceneManager& scene, const pybind11::dict& request) {
            return optix_process_function<Form, Run>({simulator, &scene}, request);
        },
        pybind11::arg("simulator").none(false), pybind11::arg("scene").none(false), pybind11::arg("request"),
        process_function_doc(doc, std::string(kOptixSimulatorArgDoc) + kOptixSceneArgDoc).c_str());
}
template <class Form, auto Run>
void def_optix_optional_scene_process(pybind11::module_& m, const char* name, const ProcessFunctionDoc& doc) {
    m.def(
        name,
        [](optix::Simulator& simulator, optix::SceneManager* scene, const pybind11::dict& request) {
            return optix_process_function<Form, Run>({simulator, scene}, request);
        },
        pybind11::arg("simulator").none(false), pybind11::arg("scene").none(true), pybind11::arg("request"),
        process_function_doc(doc, std::string(kOptixSimulatorArgDoc) + kOptixOptionalSceneArgDoc).c_str());
}

}  // namespace tarn::bindings
