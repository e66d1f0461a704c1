#include "embree/processes/joint_result_validation.h"

#include "embree/embree_scene_manager.h"

namespace tarn::embree {

void validate_joint_result(const EmbreeSceneManager& scene, const backend::OwnedJointThermoPhysiologyRequest& request,
                           const StagedJointThermoPhysiology& staged) {
    const backend::JointValidationScene view{scene.n_primitives(), scene.num_instances(), scene.turbid_domains()};
    backend::validate_joint_result(view, request, staged);
}

}  // namespace tarn::embree
