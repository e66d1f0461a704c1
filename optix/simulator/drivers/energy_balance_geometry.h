#pragma once
// The energy-balance launches find the primitives through the scene's
// instance lookup tables, which build() makes only for a scene that keeps
// its primitive tables (set_populate_primitive_soa, thermal or SIF-only
// mode). Without them a built scene looks empty to the launch; the refusal
// then says so first and what to call, as "build first" alone would not help.

#include <stdexcept>
#include <string>

#include "optix/scene/scene_manager.h"

namespace tarn::optix {

// `run` is the Python method that refuses, e.g. "run_energy_balance".
[[noreturn]] inline void refuse_scene_without_geometry(const char* run, const SceneManager& scene) {
    if (scene.is_built() && !scene.has_instance_lookup_tables()) {
        throw std::runtime_error(std::string(run) +
                                 ": the scene was built without its primitive tables, which the energy balance "
                                 "reads: call scene.set_populate_primitive_soa(True) before scene.build(), then "
                                 "build it again.");
    }
    throw std::runtime_error(std::string(run) + ": scene has no geometry. Call scene.build() first.");
}

}  // namespace tarn::optix
