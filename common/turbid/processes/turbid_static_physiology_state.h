#pragma once
// The static physiology state of a turbid domain from its radiation state:
// per sample a sunlit and a shaded leaf solved by the owner's leaf model at
// the owner's leaf temperatures and environment, from the absorbed PAR of
// that branch. Nothing is iterated across samples and nothing falls back: a
// leaf that does not converge fails the whole state.

#include <cstdint>
#include <functional>

#include "common/process/turbid_static_physiology_request.h"
#include "common/turbid/owned_turbid_state.h"
#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_state_candidate.h"
#include "common/turbid/turbid_state_storage.h"

namespace tarn::backend {

// Runs body(k) for every k in [0, count), in any order and on any threads;
// body never throws. The default runs them in order on the calling thread.
using TurbidSampleLoop = std::function<void(uint64_t count, const std::function<void(uint64_t)>& body)>;
void run_turbid_samples_in_order(uint64_t count, const std::function<void(uint64_t)>& body);

// A static-physiology candidate. Validates the request first; throws
// std::invalid_argument for a source of another stage or sample count and
// std::runtime_error "Turbid static physiology did not converge. No fallback
// was performed." when a leaf of an active owner does not converge.
TurbidStateCandidate assemble_turbid_static_physiology_state(
    const TurbidDomainStorage::Resident& resident, const OwnedTurbidStaticPhysiologyRequest& request,
    const OwnedTurbidState& radiation, const TurbidSampleLoop& loop = run_turbid_samples_in_order);

// That the state `token` names in `states` is a static-physiology state of
// its resident domain as the domain now is; throws std::invalid_argument (a
// stale token, or "StaticPhysiology native scientific identity mismatch").
void check_turbid_static_physiology_identity(const TurbidStateStorage& states, const turbid::TurbidStateToken& token,
                                             const TurbidDomainStorage& domains);

}  // namespace tarn::backend
