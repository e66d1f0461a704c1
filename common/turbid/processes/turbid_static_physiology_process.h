#pragma once
// The turbid static physiology process: the leaf solves of every sample of a
// resident domain from its radiation state, on the backend's sample loop,
// the static-physiology state published into a copy of the scene's state
// store, checked and summarised per owner. The scene is only read until the
// commit.

#include <cstdint>
#include <vector>

#include "common/process/turbid_static_physiology_request.h"
#include "common/turbid/owned_turbid_state.h"
#include "common/turbid/processes/turbid_process_run.h"
#include "common/turbid/turbid_host_aggregation.h"
#include "common/turbid/turbid_state_candidate.h"
#include "common/turbid/turbid_state_storage.h"

namespace tarn::backend {

// Throws std::runtime_error for a scene that is not built or holds no
// optical turbid medium, and what the assembly throws.
// `device` (optional) receives the buffers the backend's kernel computed the
// state into.
TurbidStateCandidate execute_turbid_static_physiology(const TurbidProcessBackend& backend,
                                                      const TurbidDomainStorage::Resident& resident,
                                                      const OwnedTurbidStaticPhysiologyRequest& request,
                                                      const OwnedTurbidState& radiation,
                                                      TurbidStagedDeviceState* device = nullptr);

struct StagedTurbidStaticPhysiology {
    TurbidStateStorage states;  // the scene's store with the state published
    turbid::TurbidStateToken token;
    std::vector<TurbidAggregationGroup> groups;  // an, gs, ci, phi_f
    std::vector<uint8_t> formulations;           // the stored state's, one per owner
    TurbidStagedDeviceState device;
};

StagedTurbidStaticPhysiology stage_turbid_static_physiology(const TurbidProcessBackend& backend,
                                                            const TurbidDomainStorage::Resident& resident,
                                                            const OwnedTurbidStaticPhysiologyRequest& request);

// The whole process on domain `domain_id`, committed.
void run_turbid_static_physiology_process(
    TurbidProcessBackend& backend, uint64_t domain_id,
    const TurbidProcessSteps<OwnedTurbidStaticPhysiologyRequest, StagedTurbidStaticPhysiology>& steps);

}  // namespace tarn::backend
