#pragma once
// The turbid radiation process on the CPU: the leaf radiative transfer over
// every leaf-area sample of a resident domain, shaped into a radiation-stage
// state, published into a copy of the scene's state store and summarised per
// owner. The scene is only read; the binding commits the copy.

#include <vector>

#include "common/process/turbid_radiation_request.h"
#include "common/turbid/processes/turbid_radiation_state.h"
#include "common/turbid/turbid_state_storage.h"
#include "embree/turbid/turbid_leaf_rrt_call.h"

namespace tarn::embree {

// The radiation state of the resident's samples. Throws std::runtime_error
// for a scene that is not built or holds no optical turbid medium, and
// std::invalid_argument for what the request or the preparation refuses.
backend::TurbidStateCandidate execute_turbid_radiation_field(const EmbreeSceneManager& scene,
                                                             const backend::TurbidDomainStorage::Resident& resident,
                                                             const backend::OwnedTurbidRadiationRequest& request,
                                                             const TurbidLeafRRTCall& rrt = run_scene_leaf_rrt);

struct StagedTurbidRadiation {
    backend::TurbidStateStorage states;  // the scene's store with the state published
    turbid::TurbidStateToken token;
    std::vector<backend::TurbidRadiationGroupResult> groups;
};

StagedTurbidRadiation stage_turbid_radiation(const EmbreeSceneManager& scene,
                                             const backend::TurbidDomainStorage::Resident& resident,
                                             const backend::OwnedTurbidRadiationRequest& request,
                                             const TurbidLeafRRTCall& rrt = run_scene_leaf_rrt);

}  // namespace tarn::embree
