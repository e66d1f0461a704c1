#pragma once
// Scene methods as the Python class offers them: every call holds the scene's
// use guard for its whole run, shared when the method only reads (its scene
// parameter is const) and exclusive when it changes the scene. A change asked
// for while a simulation reads the scene is refused with a RuntimeError.

#include <type_traits>
#include <utility>

#include "embree/embree_scene_manager.h"

namespace tarn::bindings {

template <class R, class... A>
auto guarded(R (*f)(const embree::EmbreeSceneManager&, A...)) {
    return [f](const embree::EmbreeSceneManager& s, A... a) -> R {
        backend::SceneRead use(s.use_guard());
        return f(s, std::forward<A>(a)...);
    };
}

template <class R, class... A>
auto guarded(R (*f)(embree::EmbreeSceneManager&, A...)) {
    return [f](embree::EmbreeSceneManager& s, A... a) -> R {
        backend::SceneChange use(s.use_guard());
        return f(s, std::forward<A>(a)...);
    };
}

template <class R, class... A>
auto guarded(R (embree::EmbreeSceneManager::*f)(A...) const) {
    return [f](const embree::EmbreeSceneManager& s, A... a) -> R {
        backend::SceneRead use(s.use_guard());
        return (s.*f)(std::forward<A>(a)...);
    };
}

template <class R, class... A>
auto guarded(R (embree::EmbreeSceneManager::*f)(A...) const noexcept) {
    return [f](const embree::EmbreeSceneManager& s, A... a) -> R {
        backend::SceneRead use(s.use_guard());
        return (s.*f)(std::forward<A>(a)...);
    };
}

template <class R, class... A>
auto guarded(R (embree::EmbreeSceneManager::*f)(A...)) {
    return [f](embree::EmbreeSceneManager& s, A... a) -> R {
        backend::SceneChange use(s.use_guard());
        return (s.*f)(std::forward<A>(a)...);
    };
}

template <class R, class... A>
auto guarded(R (embree::EmbreeSceneManager::*f)(A...) noexcept) {
    return [f](embree::EmbreeSceneManager& s, A... a) -> R {
        backend::SceneChange use(s.use_guard());
        return (s.*f)(std::forward<A>(a)...);
    };
}

// A lambda without captures, through its function pointer.
template <class F, class = decltype(+std::declval<F>())>
auto guarded(F f) {
    return guarded(+f);
}

}  // namespace tarn::bindings
