#pragma once
// Scene methods as every backend's Python class offers them: each call holds
// the scene's use guard for its whole run, shared when the method only reads
// (its scene parameter is const) and exclusive when it changes the scene. A
// change asked for while a simulation or query reads the scene is refused
// with a RuntimeError. A scene needs `backend::SceneUseGuard& use_guard() const`.

#include <type_traits>
#include <utility>

#include "common/execution/scene_use_guard.h"

namespace tarn::bindings {

template <class Scene, class R, class... A>
auto guarded(R (*f)(const Scene&, A...)) {
    return [f](const Scene& s, A... a) -> R {
        backend::SceneRead use(s.use_guard());
        return f(s, std::forward<A>(a)...);
    };
}

template <class Scene, class R, class... A, class = std::enable_if_t<!std::is_const_v<Scene>>>
auto guarded(R (*f)(Scene&, A...)) {
    return [f](Scene& s, A... a) -> R {
        backend::SceneChange use(s.use_guard());
        return f(s, std::forward<A>(a)...);
    };
}

template <class Scene, class R, class... A>
auto guarded(R (Scene::*f)(A...) const) {
    return [f](const Scene& s, A... a) -> R {
        backend::SceneRead use(s.use_guard());
        return (s.*f)(std::forward<A>(a)...);
    };
}

template <class Scene, class R, class... A>
auto guarded(R (Scene::*f)(A...) const noexcept) {
    return [f](const Scene& s, A... a) -> R {
        backend::SceneRead use(s.use_guard());
        return (s.*f)(std::forward<A>(a)...);
    };
}

template <class Scene, class R, class... A>
auto guarded(R (Scene::*f)(A...)) {
    return [f](Scene& s, A... a) -> R {
        backend::SceneChange use(s.use_guard());
        return (s.*f)(std::forward<A>(a)...);
    };
}

template <class Scene, class R, class... A>
auto guarded(R (Scene::*f)(A...) noexcept) {
    return [f](Scene& s, A... a) -> R {
        backend::SceneChange use(s.use_guard());
        return (s.*f)(std::forward<A>(a)...);
    };
}

// A simulation that keeps working state in the scene (a device backend's
// workspace, compiled fields, a sensor replaced for the call) and releases
// the interpreter lock: it has the scene to itself, and any other use from
// another thread or a progress callback is refused as the scene being in use.
template <class Scene, class R, class... A>
auto guarded_run(R (*f)(Scene&, A...)) {
    return [f](Scene& s, A... a) -> R {
        backend::SceneRun use(s.use_guard());
        return f(s, std::forward<A>(a)...);
    };
}

// A method a scene inherits from its host state, as a method of the scene's
// own class, so that the guard and the Python binding see that class.
template <class Scene, class Base, class R, class... A>
auto as_method_of(R (Base::*f)(A...)) -> R (Scene::*)(A...) {
    return f;
}

template <class Scene, class Base, class R, class... A>
auto as_method_of(R (Base::*f)(A...) noexcept) -> R (Scene::*)(A...) noexcept {
    return f;
}

template <class Scene, class Base, class R, class... A>
auto as_method_of(R (Base::*f)(A...) const) -> R (Scene::*)(A...) const {
    return f;
}

template <class Scene, class Base, class R, class... A>
auto as_method_of(R (Base::*f)(A...) const noexcept) -> R (Scene::*)(A...) const noexcept {
    return f;
}

// Functions and lambdas are taken as they are.
template <class Scene, class F>
F as_method_of(F f) {
    return f;
}

// A lambda without captures, through its function pointer.
template <class F, class = decltype(+std::declval<F>())>
auto guarded(F f) {
    return guarded(+f);
}

}  // namespace tarn::bindings
