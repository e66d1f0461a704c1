#pragma once
// The body every process function of a unit shares, whatever the backend:
// the request read into its view, the backend's function run on it, and the
// result packed into the execution envelope. How a module runs a function
// (whether it holds the scene and how, whether it releases the interpreter
// lock) is a template parameter, so each function keeps its own locking.

#include <pybind11/pybind11.h>

#include <functional>
#include <type_traits>

#include "common/execution/scene_use_guard.h"
#include "shared_bindings/execution/execution_envelope.h"
#include "shared_bindings/execution/released_render.h"

namespace tarn::bindings {

enum class UnitSceneUse { none, read, change };
enum class UnitLock { held, released };

// The scene's use for the whole call, taken after the request is read.
template <UnitSceneUse Use>
struct UnitSceneHold {
    template <class Scene>
    explicit UnitSceneHold(const Scene&) {}
};

template <>
struct UnitSceneHold<UnitSceneUse::read> {
    template <class Scene>
    explicit UnitSceneHold(const Scene& scene) : use(scene.use_guard()) {}
    backend::SceneRead use;
};

template <>
struct UnitSceneHold<UnitSceneUse::change> {
    template <class Scene>
    explicit UnitSceneHold(const Scene& scene) : use(scene.use_guard()) {}
    backend::SceneChange use;
};

// Run is a function of (scene, view), a member of the scene taking the view,
// or a function of the view alone (work that reads nothing of the scene).
template <auto Run, class SceneRef, class View>
auto call_unit_backend(SceneRef scene, const View& view) {
    if constexpr (std::is_invocable_v<decltype(Run), SceneRef, const View&>) {
        return std::invoke(Run, scene, view);
    } else {
        return std::invoke(Run, view);
    }
}

// Form: static read(request) -> parsed (with .view), static pack(result).
template <class Form, class SceneRef, auto Run, UnitSceneUse Use, UnitLock Lock>
pybind11::dict process_unit_function(SceneRef scene, const pybind11::dict& request) {
    const auto parsed = Form::read(request);
    const UnitSceneHold<Use> use(scene);
    const auto body = [&] { return call_unit_backend<Run, SceneRef>(scene, parsed.view); };
    if constexpr (Lock == UnitLock::released) {
        const auto result = run_released(body);
        return make_execution_envelope(Form::pack(result), result.execution);
    } else {
        const auto result = body();
        return make_execution_envelope(Form::pack(result), result.execution);
    }
}

}  // namespace tarn::bindings
