#pragma once
// The static physiology state of a turbid domain from its radiation state:
// per sample a sunlit and a shaded leaf solved by the owner's leaf model at
// the owner's leaf temperatures and environment, from the absorbed PAR of
// that branch. Nothing is iterated across samples and nothing falls back: a
// leaf that does not converge fails the whole state.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/process/turbid_static_physiology_request.h"
#include "common/turbid/owned_turbid_state.h"
#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_staged_device_state.h"
#include "common/turbid/turbid_state_candidate.h"
#include "common/turbid/turbid_state_storage.h"

namespace tarn::backend {

// What the static physiology reads and writes, prepared once per call. The
// work on one sample writes only that sample's entries of the candidate, so
// a backend's kernel runs it over the samples in any order and on any threads.
struct TurbidStaticPhysiologyAssembly {
    const TurbidStaticPhysiologyRequestView& view;
    const OwnedTurbidState& radiation;
    std::size_t n = 0;               // samples
    std::vector<uint32_t> owner_of;  // per sample
    TurbidStateCandidate candidate;
    // Where the backend's kernel computed the state into device buffers.
    TurbidStagedDeviceState device;
};

// The work on sample k: the radiation values carried over, the owner's leaf
// temperatures and, for an active owner, its sunlit and shaded leaves
// solved. Never throws.
void assemble_turbid_static_physiology_sample(TurbidStaticPhysiologyAssembly& assembly, std::size_t k);

// Runs assemble_turbid_static_physiology_sample over every sample of the
// assembly. The default runs them in order on the calling thread.
using TurbidStaticPhysiologyKernel = std::function<void(TurbidStaticPhysiologyAssembly&)>;
void run_turbid_static_physiology_in_order(TurbidStaticPhysiologyAssembly& assembly);

// A static-physiology candidate. Validates the request first; throws
// std::invalid_argument for a source of another stage or sample count and
// std::runtime_error "Turbid static physiology did not converge. No fallback
// was performed." when a leaf of an active owner does not converge.
TurbidStateCandidate assemble_turbid_static_physiology_state(
    const TurbidDomainStorage::Resident& resident, const OwnedTurbidStaticPhysiologyRequest& request,
    const OwnedTurbidState& radiation,
    const TurbidStaticPhysiologyKernel& kernel = run_turbid_static_physiology_in_order);

// That the state `token` names in `states` is a static-physiology state of
// its resident domain as the domain now is; throws std::invalid_argument (a
// stale token, or "StaticPhysiology native scientific identity mismatch").
void check_turbid_static_physiology_identity(const TurbidStateStorage& states, const turbid::TurbidStateToken& token,
                                             const TurbidDomainStorage& domains);

}  // namespace tarn::backend
