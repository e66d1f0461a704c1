#pragma once
// The longwave pass of the coupled scene processes: publish a temperature
// field into the scene and render the longwave that every element absorbs on
// its top and bottom face. The renderer is a parameter so that tests can put
// a failing or differently threaded one in its place.

#include <cstdint>
#include <functional>
#include <vector>

#include "embree/integrators/thermal/energy_balance_renderer.h"

namespace tarn::embree {

class EmbreeSceneManager;

using EnergyBalanceRender = std::function<decltype(render_energy_balance)>;  // (scene, request)

struct LongwavePass {
    EnergyBalanceRender render;
    int32_t n_samples = 0;
    float sky_lw_radiance = 0.0f;
    const float* emissivity = nullptr;  // per element; absorptance of both faces
    const float* sidedness = nullptr;   // per element; above 1 the bottom face absorbs
};

struct AbsorbedLongwave {
    std::vector<float>& top;
    std::vector<float>& bottom;
    std::vector<float>& total;
};

// Publishes `temperature` (one value per primitive) and fills the three
// vectors, sized to the element count. Honours a pending interrupt first.
void render_absorbed_longwave(EmbreeSceneManager& scene, const LongwavePass& pass,
                              const std::vector<float>& temperature, AbsorbedLongwave out);

}  // namespace tarn::embree
