/*
 * Builds a longwave pass once and returns a callable that runs it for each new set of source
 * arrays. Each call takes a fresh copy of the scene data, points its thermal fields at the
 * solver's arrays and launches, so the scene itself is not changed.
 */
#include "optix/simulator/drivers/joint_energy_balance_radiation.h"

#include "common/requests/energy_balance_request.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {

JointDeviceRadiation joint_energy_balance_radiation(Simulator& simulator, SceneManager& scene,
                                                    const backend::OwnedJointThermoPhysiologyRequest& r) {
    requests::EnergyBalanceRequest pass;
    pass.band_type = requests::kEnergyBalanceLongwave;
    pass.n_samples = r.rays_per_element;
    pass.sky_lw_radiance = r.sky_lw_radiance;
    pass.sun_direction = {0.0f, 0.0f, 1.0f};
    pass.two_sided = true;
    // The pass is captured by value, so the request may go away after this function returns; the
    // simulator and scene are held by reference.
    return [&simulator, &scene, pass](const JointSourceArrays& sources) {
        const auto address = [](const float* p) { return reinterpret_cast<uint64_t>(p); };
        SceneData data = scene.get_scene_data();
        data.primitive_temperatures = address(sources.primitive_temperature);
        data.primitive_emissivities = address(sources.primitive_emissivity);
        // One value per primitive of the scene in each.
        data.primitive_temperature_count = data.primitive_emissivity_count = data.primitive_count;
        data.instance_sunlit_temperatures = address(sources.instance_temperature_sunlit);
        data.instance_shaded_temperatures = address(sources.instance_temperature_shaded);
        data.instance_sunlit_fractions = address(sources.instance_sunlit_fraction);
        data.instance_emissivities = address(sources.instance_emissivity);
        const Simulator::EnergyBalanceFaces faces = simulator.run_energy_balance_device(scene, pass, &data);
        // Only the two face arrays are filled; the other four pointers stay null.
        return JointIncidentDevice{static_cast<const float*>(faces.top), static_cast<const float*>(faces.bottom),
                                   nullptr, nullptr, nullptr, nullptr};
    };
}

}  // namespace tarn::optix
