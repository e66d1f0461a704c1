#pragma once
// The radiative-temperature coupling loop on a Vulkan scene: every longwave
// update publishes the field as the scene's primitive temperatures and traces
// the longwave each primitive receives with the single-band energy balance;
// the loop itself (relaxation, closure check, final evaluation) is the one
// every backend runs. The trace is a parameter so that tests can replace it.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/physiology/radiative_temperature_coupling.h"
#include "vulkan/passes/energy_balance/energy_balance_pass.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {

// run_energy_balance_gpu, two-sided.
inline EnergyBalanceFaces trace_single_band(VulkanSceneManager& scene, const SingleBandTraceCall& c) {
    return scene.run_energy_balance_gpu(c.band_type, c.n_samples, c.sun_irradiance, c.sky_diffuse_radiance,
                                        c.sky_lw_radiance, c.sun_direction.x, c.sun_direction.y, c.sun_direction.z,
                                        true, c.sw_albedos);
}

struct LongwaveCoupling {
    int32_t n_samples = 0;
    float sky_lw_radiance = 0.0f;
    const float* emissivity = nullptr;  // per element: the absorptance of both faces
    const float* sidedness = nullptr;   // per element: above 1 the bottom face absorbs
};

// Publishes `temperature` and fills the three absorbed-longwave vectors.
inline void update_absorbed_longwave(VulkanSceneManager& scene, const SingleBandTrace& trace,
                                     const LongwaveCoupling& lw, const std::vector<float>& temperature,
                                     std::vector<float>& top, std::vector<float>& bottom, std::vector<float>& total) {
    scene.set_primitive_temperatures(temperature);
    SingleBandTraceCall call;
    call.band_type = 1;
    call.n_samples = lw.n_samples;
    call.sky_lw_radiance = lw.sky_lw_radiance;
    const EnergyBalanceFaces faces = trace(scene, call);
    const std::size_t n = temperature.size();
    if (faces.first.size() != n || faces.second.size() != n)
        throw std::runtime_error("native longwave result length does not match elements");
    top.resize(n);
    bottom.resize(n);
    total.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        top[i] = lw.emissivity[i] * faces.first[i];
        bottom[i] = lw.sidedness[i] > 1.0f ? lw.emissivity[i] * faces.second[i] : 0.0f;
        total[i] = top[i] + bottom[i];
    }
}

// Runs the loop from state.temperature. step(T, absorbed_longwave_total,
// solving) -> Payload, whose temperature and converged vectors hold one value
// per element; solving false asks for an evaluation at T.
template <class Payload, class Step>
void run_radiative_temperature_coupling(VulkanSceneManager& scene, const SingleBandTrace& trace,
                                        const LongwaveCoupling& lw, const physiology::CouplingSettings& settings,
                                        physiology::RadiativeTemperatureCouplingResult<Payload>& state, Step&& step) {
    scene.set_primitive_temperatures(state.temperature);
    physiology::couple_radiative_temperatures(
        settings, state,
        [&](const std::vector<float>& t) {
            update_absorbed_longwave(scene, trace, lw, t, state.absorbed_longwave_top, state.absorbed_longwave_bottom,
                                     state.absorbed_longwave);
        },
        [&](const std::vector<float>& t) { return step(t, state.absorbed_longwave, true); },
        [&](const std::vector<float>& t) { return step(t, state.absorbed_longwave, false); },
        [&](const std::vector<float>& t) { scene.set_primitive_temperatures(t); });
}

}  // namespace tarn::vulkan
