#pragma once
// The turbid static physiology process on the CPU: the leaf solves of every
// sample of a resident domain from its radiation state, on all cores, the
// static-physiology state published into a copy of the scene's state store,
// checked and summarised per owner. The scene is only read; the binding
// commits the copy.

#include <cstdint>
#include <vector>

#include "common/process/turbid_static_physiology_request.h"
#include "common/turbid/owned_turbid_state.h"
#include "common/turbid/turbid_host_aggregation.h"
#include "common/turbid/turbid_state_candidate.h"
#include "common/turbid/turbid_state_storage.h"

namespace tarn::embree {

class EmbreeSceneManager;

// Throws std::runtime_error for a scene that is not built or holds no
// optical turbid medium, and what the assembly throws.
backend::TurbidStateCandidate execute_turbid_static_physiology(
    const EmbreeSceneManager& scene, const backend::TurbidDomainStorage::Resident& resident,
    const backend::OwnedTurbidStaticPhysiologyRequest& request, const backend::OwnedTurbidState& radiation);

struct StagedTurbidStaticPhysiology {
    backend::TurbidStateStorage states;  // the scene's store with the state published
    turbid::TurbidStateToken token;
    std::vector<backend::TurbidAggregationGroup> groups;  // an, gs, ci, phi_f
    std::vector<uint8_t> formulations;                    // the stored state's, one per owner
};

StagedTurbidStaticPhysiology stage_turbid_static_physiology(const EmbreeSceneManager& scene,
                                                            const backend::TurbidDomainStorage::Resident& resident,
                                                            const backend::OwnedTurbidStaticPhysiologyRequest& request);

}  // namespace tarn::embree
