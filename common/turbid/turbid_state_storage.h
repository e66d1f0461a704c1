#pragma once
// The scene's store of turbid states: at most one state per domain, found by
// state identifier or through the domain index. A value type: processes copy
// the scene's store, publish into the copy and commit the copy whole.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/state_fields/state_field_metadata.h"
#include "common/turbid/owned_turbid_state.h"
#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_state_candidate.h"
#include "common/turbid/turbid_state_field_catalog.h"
#include "common/turbid/turbid_state_token.h"

namespace tarn::backend {

// Throws std::invalid_argument: the token names no state this store holds.
[[noreturn]] void fail_stale_turbid_state_token();

struct TurbidStateStorage {
    std::unordered_map<uint64_t, OwnedTurbidState> states;  // by state_id
    std::unordered_map<uint64_t, uint64_t> domain_index;    // domain_id -> state_id

    // The state the token names, after the token, all thirteen of its fields
    // and the state's identity against its resident domain were checked.
    // Throws std::invalid_argument (a stale token or domain, or the first
    // broken rule).
    const OwnedTurbidState& resolve(const turbid::TurbidStateToken& token, const TurbidDomainStorage& domains) const;

    // The same for the source of a process run on domain `domain_id`: the
    // state of another domain is stale there, whatever its shape.
    const OwnedTurbidState& resolve_for_domain(const turbid::TurbidStateToken& token,
                                               const TurbidDomainStorage& domains, uint64_t domain_id) const;

    // Whether the token names a stored state that still matches its resident
    // domain's revisions and sample identifiers. Neither validates the token
    // nor throws.
    bool is_current(const turbid::TurbidStateToken& token, const TurbidDomainStorage& domains) const noexcept;

    // Removes every state that is_current no longer keeps against `domains`,
    // with its domain index entry.
    void retain_compatible(const TurbidDomainStorage& domains) noexcept;

    // Checks the candidate and stores it as the resident domain's state:
    // under the domain's state identifier with the next state revision, or
    // under a new identifier at revision 1. A candidate equal to the stored
    // state changes nothing and gets the stored token back. Throws
    // std::invalid_argument or std::overflow_error before changing the store.
    turbid::TurbidStateToken publish(const TurbidDomainStorage::Resident& resident, TurbidStateCandidate&& candidate);

    // The host part of a state a device computed (identity, sample list,
    // spectrum, formulations; its values stay on the device) stored as the
    // resident domain's state, identified as publish identifies it. A zero
    // workflow revision, a source of the wrong stage, a stale source and
    // incomplete identities are std::invalid_argument, an exhausted revision
    // std::overflow_error, all before the store changes.
    turbid::TurbidStateToken build_device_radiation(const TurbidDomainStorage::Resident& resident,
                                                    uint64_t workflow_revision, std::vector<float> wavelengths,
                                                    std::vector<float> band_widths);
    turbid::TurbidStateToken build_device_static_physiology(const TurbidDomainStorage::Resident& resident,
                                                            uint64_t workflow_revision,
                                                            const turbid::TurbidStateToken& radiation,
                                                            std::vector<uint8_t> formulations,
                                                            uint64_t scientific_fingerprint);
    turbid::TurbidStateToken build_device_energy_balance(const TurbidDomainStorage::Resident& resident,
                                                         uint64_t workflow_revision,
                                                         const turbid::TurbidStateToken& source);

    // One catalog publication per state in ascending state_id order; throws
    // std::invalid_argument for StateFieldBackend::None and what the catalog
    // refuses.
    turbid::TurbidStateFieldCatalog compile_state_field_catalog(StateFieldBackend backend) const;

private:
    // The identity a new state of `resident` takes (the stored state's
    // identifier at the next revision, or a fresh one at revision 1) with the
    // resident's revisions, and its sample list; `next`'s stage, workflow
    // revision and fingerprint are set already.
    void identify(const TurbidDomainStorage::Resident& resident, OwnedTurbidState& next) const;
    // Stores `next` as its domain's state, replacing the one it revises.
    turbid::TurbidStateToken store(OwnedTurbidState&& next);
};

}  // namespace tarn::backend
