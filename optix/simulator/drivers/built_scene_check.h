#pragma once
// The refusal every simulation of the module gives a scene not built yet,
// in one wording that names the call to make.

#include <stdexcept>

#include "optix/scene/scene_manager.h"

namespace tarn::optix {

inline void require_built_scene(const SceneManager& scene) {
    if (!scene.is_built()) throw std::runtime_error("Scene not built. Call scene.build() first.");
}

}  // namespace tarn::optix
