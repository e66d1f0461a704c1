#include "optix/simulator/drivers/joint_leaf_radiation.h"

#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {

JointDeviceRadiation joint_leaf_radiation(Simulator& simulator, SceneManager& scene,
                                          const backend::JointMeshLongwaveRequest& pass) {
    return [&simulator, &scene, &pass](const JointSourceArrays& sources) {
        const auto address = [](const float* p) { return reinterpret_cast<uint64_t>(p); };
        SceneData data = scene.get_scene_data();
        data.primitive_temperatures = address(sources.primitive_temperature);
        data.primitive_emissivities = address(sources.primitive_emissivity);
        Simulator::TurbidLeafRRTParams params;
        params.request = pass.request();
        const Simulator::LeafRRTDeviceResults faces = simulator.run_turbid_leaf_rrt_device(scene, params, &data);
        return JointIncidentDevice{static_cast<const float*>(faces.top), static_cast<const float*>(faces.bottom),
                                   nullptr, nullptr, nullptr, nullptr};
    };
}

}  // namespace tarn::optix
