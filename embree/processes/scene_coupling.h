#pragma once
// The coupling loop of the scene processes run on a CPU scene: every longwave
// pass and every relaxed field is published into the scene's primitive
// temperatures, which the longwave renderer reads.

#include <utility>
#include <vector>

#include "common/physiology/radiative_temperature_coupling.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/longwave_pass.h"

namespace tarn::embree {

template <class ElementResult, class Solve, class Evaluate>
void couple_in_scene(EmbreeSceneManager& scene, const LongwavePass& pass, const physiology::CouplingSettings& settings,
                     physiology::RadiativeTemperatureCouplingResult<ElementResult>& state, Solve&& solve,
                     Evaluate&& evaluate) {
    physiology::couple_radiative_temperatures(
        settings, state,
        [&](const std::vector<float>& t) {
            render_absorbed_longwave(
                scene, pass, t, {state.absorbed_longwave_top, state.absorbed_longwave_bottom, state.absorbed_longwave});
        },
        std::forward<Solve>(solve), std::forward<Evaluate>(evaluate),
        [&](const std::vector<float>& t) { scene.set_primitive_temperatures(t); });
}

}  // namespace tarn::embree
