#include "embree/processes/joint_radiation_stage.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "embree/embree_scene_manager.h"

namespace tarn::embree {

backend::JointRadiationScene joint_radiation_scene(const EmbreeSceneManager& scene, const TurbidLeafRRTCall& rrt) {
    return backend::JointRadiationScene{
        static_cast<std::size_t>(scene.n_primitives()),
        static_cast<std::size_t>(scene.num_instances()),
        scene.optical_turbid_media().size(),
        scene.turbid_domains(),
        [&scene] { return scene.primitive_geometry(); },
        [&scene] { return scene.primitive_areas(); },
        [&scene, &rrt](const requests::LeafRRTRequest& request) {
            TurbidLeafRRTResult result = rrt(scene, request);
            return backend::JointIncidentLongwave{std::move(result.absorbed_top), std::move(result.absorbed_bottom)};
        }};
}

void stage_joint_radiation(const JointRadiationContext& context) {
    const backend::JointRadiationScene view = joint_radiation_scene(context.scene, context.rrt);
    backend::stage_joint_radiation({view, context.request, context.state, context.publication});
}

}  // namespace tarn::embree
