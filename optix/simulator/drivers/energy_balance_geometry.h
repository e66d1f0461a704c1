#pragma once
// The energy-balance launches find the primitives through the scene's
// instance lookup tables, which build() makes only for a scene that keeps
// its primitive tables (set_populate_primitive_soa, thermal or SIF-only
// mode). Without them a built scene looks empty to the launch; the refusal
// then says what to call, as "build first" alone would not help.

#include <stdexcept>
#include <string>

#include "optix/scene/scene_manager.h"

namespace tarn::optix {

[[noreturn]] inline void refuse_scene_without_geometry(const char* run, const SceneManager& scene) {
    std::string message = std::string(run) + ": scene has no geometry. Call scene.build() first.";
    if (scene.is_built() && !scene.has_instance_lookup_tables()) {
        message += " The scene is built without its primitive tables: call scene.set_populate_primitive_soa(True) "
                   "and build it again.";
    }
    throw std::runtime_error(message);
}

}  // namespace tarn::optix
