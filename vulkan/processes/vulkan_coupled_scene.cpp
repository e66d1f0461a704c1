/*
 * Turns a coupled process's trace request into a two-sided single-band energy-balance run and
 * moves the two face vectors into the result. The run goes through the stored callable.
 */
#include "vulkan/processes/vulkan_coupled_scene.h"

namespace tarn::vulkan {

EnergyBalanceFaces trace_single_band(VulkanSceneManager& scene, const SingleBandTraceCall& c) {
    return scene.run_energy_balance_gpu(c.band_type, c.n_samples, c.sun_irradiance, c.sky_diffuse_radiance,
                                        c.sky_lw_radiance, c.sun_direction.x, c.sun_direction.y, c.sun_direction.z,
                                        true, c.sw_albedos);
}

backend::ProcessTraceFaces VulkanCoupledScene::trace(const backend::ProcessTraceCall& call) {
    SingleBandTraceCall c;
    // Band 0 is shortwave and band 1 longwave. Only the chosen band's inputs are copied; the other
    // band's keep the defaults of SingleBandTraceCall.
    c.band_type = call.shortwave ? 0 : 1;
    c.n_samples = call.n_samples;
    if (call.shortwave) {
        c.sun_irradiance = call.sun_irradiance;
        c.sky_diffuse_radiance = call.sky_diffuse_radiance;
        c.sun_direction = {call.sun_direction[0], call.sun_direction[1], call.sun_direction[2]};
        c.sw_albedos.assign(call.sw_albedo.data, call.sw_albedo.data + call.sw_albedo.count);
    } else {
        c.sky_lw_radiance = call.sky_lw_radiance;
    }
    EnergyBalanceFaces faces = trace_(scene_, c);
    return {std::move(faces.first), std::move(faces.second)};
}

}  // namespace tarn::vulkan
