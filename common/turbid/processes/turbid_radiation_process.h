#pragma once
// The turbid radiation process: the leaf radiative transfer over every
// leaf-area sample of a resident domain, shaped into a radiation-stage state,
// published into a copy of the scene's state store and summarised per owner.
// The scene is only read until the commit.

#include <cstdint>
#include <vector>

#include "common/process/turbid_radiation_request.h"
#include "common/requests/leaf_rrt_request.h"
#include "common/turbid/processes/turbid_process_run.h"
#include "common/turbid/processes/turbid_radiation_state.h"
#include "common/turbid/turbid_state_storage.h"

namespace tarn::backend {

// The radiation state of the resident's samples. Throws std::runtime_error
// for a scene that is not built or holds no optical turbid medium, and
// std::invalid_argument for what the request or the preparation refuses:
// more bands than a scene of other than one band has, an owner's transport
// instance outside the scene's instances, all before any work.
TurbidStateCandidate execute_turbid_radiation_field(const TurbidProcessBackend& backend,
                                                    const TurbidDomainStorage::Resident& resident,
                                                    const OwnedTurbidRadiationRequest& request);
// The same with the per-owner summaries where the backend formed them.
TurbidRadiationTrace trace_turbid_radiation_field(const TurbidProcessBackend& backend,
                                                  const TurbidDomainStorage::Resident& resident,
                                                  const OwnedTurbidRadiationRequest& request);

// The leaf transport settings of a radiation run over `optics` (the
// owners' transport or its spread over the samples, which must outlive the
// settings): bands, budget, seed, sun, sky and the media's optics; no samples.
template <class Optics>
requests::LeafRRTRequest turbid_radiation_leaf_settings(const OwnedTurbidRadiationRequest& request,
                                                        const Optics& optics);

struct StagedTurbidRadiation {
    TurbidStateStorage states;  // the scene's store with the state published
    turbid::TurbidStateToken token;
    std::vector<TurbidRadiationGroupResult> groups;
    TurbidStagedDeviceState device;
};

StagedTurbidRadiation stage_turbid_radiation(const TurbidProcessBackend& backend,
                                             const TurbidDomainStorage::Resident& resident,
                                             const OwnedTurbidRadiationRequest& request);

// The whole process on domain `domain_id`, committed.
void run_turbid_radiation_process(TurbidProcessBackend& backend, uint64_t domain_id,
                                  const TurbidProcessSteps<OwnedTurbidRadiationRequest, StagedTurbidRadiation>& steps);

}  // namespace tarn::backend
