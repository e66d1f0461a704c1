/*
 * Looks up stored states by token and weeds out those whose domain has moved on. The resolve
 * functions throw on a mismatch, while is_current answers the same kind of question with a bool,
 * which lets retain_compatible sweep the whole store with it. The catalog is compiled from the
 * states' own tokens and sample lists. Tokens, the resident domains and the two maps must agree
 * for a state to count as usable.
 */
#include "common/turbid/turbid_state_storage.h"

#include <stdexcept>

#include "common/turbid/turbid_sorted_keys.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
void fail_stale_turbid_state_token() {
    throw std::invalid_argument(
        "Stale TurbidState token belongs to another scene/domain or revision. No fallback was performed.");
}

const OwnedTurbidState& TurbidStateStorage::resolve(const turbid::TurbidStateToken& token,
                                                    const TurbidDomainStorage& domains) const {
    // An incomplete token is refused for its own fault before the lookup, so the stale message is
    // kept for well-formed tokens.
    token.validate();
    const auto found = states.find(token.state_id);
    // Finding the identifier is not enough: a state revised in place keeps its state_id, so a
    // token at state revision 1 finds the entry now at revision 2 and fails on the comparison.
    if (found == states.end() || !(found->second.token == token)) fail_stale_turbid_state_token();
    const OwnedTurbidState& state = found->second;
    OwnedTurbidState::validate_resident_identity(state, domains.resident(state.domain_id));
    return state;
}

const OwnedTurbidState& TurbidStateStorage::resolve_for_domain(const turbid::TurbidStateToken& token,
                                                               const TurbidDomainStorage& domains,
                                                               uint64_t domain_id) const {
    const OwnedTurbidState& state = resolve(token, domains);
    // The token was already found good by resolve, so this catches a valid token used for a run on
    // another domain.
    if (state.domain_id != domain_id) fail_stale_turbid_state_token();
    return state;
}

bool TurbidStateStorage::is_current(const turbid::TurbidStateToken& token,
                                    const TurbidDomainStorage& domains) const noexcept {
    // Each lookup goes through find and a miss returns false, since an exception leaving a
    // noexcept function would end the program.
    const auto found = states.find(token.state_id);
    if (found == states.end()) return false;
    const OwnedTurbidState& state = found->second;
    // The domain is reached in two hops, from domain_id to a key in domain_index and from that key
    // to the resident, and either may be gone.
    const auto key = domains.domain_index.find(state.domain_id);
    if (key == domains.domain_index.end() || !(state.token == token)) return false;
    const auto resident_it = domains.residents.find(key->second);
    if (resident_it == domains.residents.end()) return false;
    const TurbidDomainStorage::Resident& resident = resident_it->second;
    if (resident.domain_id != state.domain_id || resident.domain_id != state.token.domain_id) return false;
    // The sampling revision is compared separately because domain_revisions() carries just the six
    // domain revisions.
    if (token.domain_revisions() != resident.request.description.revisions() ||
        token.sampling_revision != resident.accepted.sampling_revision) {
        return false;
    }
    const std::vector<turbid::TurbidLeafAreaSample>& samples = resident.accepted.samples;
    if (state.sample_ids.size() != samples.size()) return false;
    // Identifiers are compared position by position, since the state's values are stored in sample
    // order: 4, 5 against 5, 4 is not current although the set is the same.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (state.sample_ids[i] != samples[i].sample_id) return false;
    }
    return true;
}

void TurbidStateStorage::retain_compatible(const TurbidDomainStorage& domains) noexcept {
    for (auto it = states.begin(); it != states.end();) {
        // The token passed in is the state's own, so what decides here is whether the domain's
        // revisions and samples still match it.
        if (is_current(it->second.token, domains)) {
            ++it;
            continue;
        }
        // The index entry goes only if it still points at this state; if the domain has since been
        // given another state, that state's entry must survive. This runs before the erase below,
        // which invalidates `it`.
        const auto indexed = domain_index.find(it->second.domain_id);
        if (indexed != domain_index.end() && indexed->second == it->first) domain_index.erase(indexed);
        // erase returns the next iterator, so the loop header does not advance on its own.
        it = states.erase(it);
    }
}

turbid::TurbidStateFieldCatalog TurbidStateStorage::compile_state_field_catalog(StateFieldBackend backend) const {
    if (backend == StateFieldBackend::None) {
        throw std::invalid_argument("Turbid native state catalog requires a native backend");
    }
    turbid::TurbidStateFieldCatalog catalog;
    // An unordered_map has no stable iteration order; sorting the keys makes the publication order
    // repeatable.
    for (const uint64_t state_id : sorted_keys(states)) {
        const OwnedTurbidState& state = states.at(state_id);
        const turbid::TurbidStateToken& t = state.token;
        turbid::TurbidStateFieldPublicationV1 p;
        p.state_id = t.state_id;
        p.domain_id = t.domain_id;
        p.stage = static_cast<uint8_t>(t.stage);
        p.workflow_revision = t.workflow_revision;
        p.domain_revision = t.domain_revision;
        p.transport_revision = t.transport_revision;
        p.state_revision = t.state_revision;
        p.geometry_revision = t.geometry_revision;
        p.property_revision = t.property_revision;
        p.illumination_revision = t.illumination_revision;
        p.microclimate_revision = t.microclimate_revision;
        p.sampling_revision = t.sampling_revision;
        p.scientific_fingerprint = t.scientific_fingerprint;
        require_native_index(state.sample_ids.size(), "Turbid state sample");  // so the count fits int32
        p.sample_count = static_cast<int32_t>(state.sample_ids.size());
        // The hash is taken over the identifiers in their stored order, beside the count.
        p.sample_identity = turbid::turbid_sample_coordinate_set_hash(state.sample_ids.data(), state.sample_ids.size());
        p.native_backend = backend;
        // The residency is identified by the state itself, so a new state revision also changes
        // the residency revision.
        p.native_residency_id = state_id;
        p.native_residency_revision = t.state_revision;
        catalog.publish(p);
    }
    return catalog;
}

}  // namespace tarn::backend
