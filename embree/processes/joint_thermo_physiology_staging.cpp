#include "embree/processes/joint_thermo_physiology_staging.h"

#include "embree/embree_scene_manager.h"
#include "embree/processes/joint_radiation_stage.h"

namespace tarn::embree {

StagedJointThermoPhysiology stage_joint_thermo_physiology(const EmbreeSceneManager& scene,
                                                          const backend::OwnedJointThermoPhysiologyRequest& request,
                                                          const TurbidLeafRRTCall& rrt) {
    const backend::JointRadiationScene radiation = joint_radiation_scene(scene, rrt);
    const backend::JointStagingScene staging{"Embree", scene.is_built(), scene.turbid_residency().states, radiation};
    return backend::stage_joint_thermo_physiology(staging, request);
}

}  // namespace tarn::embree
