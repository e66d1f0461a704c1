#pragma once
// The radiative-temperature coupling loop of a scene process: every longwave
// pass and every relaxed field is published into the scene's primitive
// temperatures, which the longwave trace reads; the loop itself
// (relaxation, closure check, final evaluation) is
// physiology::couple_radiative_temperatures.

#include <cstdint>
#include <utility>
#include <vector>

#include "common/physiology/radiative_temperature_coupling.h"
#include "common/process/coupled_process_scene.h"

namespace tarn::backend {

struct LongwaveCoupling {
    int32_t n_samples = 0;
    float sky_lw_radiance = 0.0f;
    const float* emissivity = nullptr;  // per element: the absorptance of both faces
    const float* sidedness = nullptr;   // per element: above 1 the bottom face absorbs
};

struct AbsorbedLongwave {
    std::vector<float>& top;
    std::vector<float>& bottom;
    std::vector<float>& total;
};

// Honours a pending interrupt, publishes `temperature` (one value per
// primitive), traces the longwave and fills the three vectors, sized to the
// element count. A trace of another length is a std::runtime_error.
void update_absorbed_longwave(CoupledProcessScene& scene, const LongwaveCoupling& lw,
                              const std::vector<float>& temperature, AbsorbedLongwave out);

// Runs the loop from state.temperature, which it publishes first.
// solve(T) and evaluate(T) -> ElementResult read state.absorbed_longwave.
template <class ElementResult, class Solve, class Evaluate>
void couple_in_scene(CoupledProcessScene& scene, const LongwaveCoupling& lw,
                     const physiology::CouplingSettings& settings,
                     physiology::RadiativeTemperatureCouplingResult<ElementResult>& state, Solve&& solve,
                     Evaluate&& evaluate) {
    scene.publish_primitive_temperatures(state.temperature);
    physiology::couple_radiative_temperatures(
        settings, state,
        [&](const std::vector<float>& t) {
            update_absorbed_longwave(scene, lw, t,
                                     {state.absorbed_longwave_top, state.absorbed_longwave_bottom,
                                      state.absorbed_longwave});
        },
        std::forward<Solve>(solve), std::forward<Evaluate>(evaluate),
        [&](const std::vector<float>& t) { scene.publish_primitive_temperatures(t); });
}

}  // namespace tarn::backend
