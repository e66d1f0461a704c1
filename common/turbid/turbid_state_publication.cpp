// Publication of a staged turbid state into a working copy of a state store.
#include <stdexcept>
#include <utility>

#include "common/turbid/turbid_identifiers.h"
#include "common/turbid/turbid_state_storage.h"

namespace tarn::backend {
namespace {

using turbid::TurbidWorkflowStage;

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

// Everything that can refuse the candidate before the store is looked at.
void check_candidate(const TurbidDomainStorage::Resident& resident, const TurbidStateCandidate& c) {
    const uint64_t n = resident.accepted.samples.size();
    if (c.p_sun.size() != n) fail("Turbid p_sun count mismatch");
    // Finite values also matter to same_contents later, because a NaN differs from itself and
    // would make an identical candidate look new.
    c.sunlit.validate_sample_count(n);
    c.shaded.validate_sample_count(n);
    c.spectrum.validate(n);
    // Compared as a number, because a stage cast from an integer may lie past the last enumerator.
    if (static_cast<uint8_t>(c.stage) > static_cast<uint8_t>(TurbidWorkflowStage::kEnergyBalance)) {
        fail("reserved Turbid workflow stage");
    }
    if (c.workflow_revision == 0) fail("workflow revision must be non-zero");
    if (c.stage == TurbidWorkflowStage::kRadiation && c.spectrum.wavelengths.empty()) {
        fail("radiation-stage TurbidState requires spectral state");
    }
    if (c.stage == TurbidWorkflowStage::kStaticPhysiology &&
        (c.owner_formulations.size() != resident.accepted.owners.size() || c.scientific_fingerprint == 0)) {
        fail("static-physiology TurbidState owner identity mismatch");
    }
    for (float p : c.p_sun) {
        if (!(p >= 0.0f && p <= 1.0f)) fail("p_sun must be within [0, 1]");  // NaN fails too
    }
}

// The stored state still belongs to the resident as it is now.
bool matches_resident(const OwnedTurbidState& stored, const TurbidDomainStorage::Resident& resident) {
    // Turns the throwing check into a yes or no. Any std::exception counts as no match, and
    // publish then goes on to build a new revision instead of failing.
    try {
        OwnedTurbidState::validate_resident_identity(stored, resident);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool OwnedTurbidState::same_contents(const OwnedTurbidState& stored, const TurbidStateCandidate& c) {
    const TurbidRadiationSpectrum& a = stored.spectrum;
    const TurbidRadiationSpectrum& b = c.spectrum;
    if (stored.p_sun != c.p_sun || stored.sunlit.converged != c.sunlit.converged ||
        stored.shaded.converged != c.shaded.converged || stored.token.stage != c.stage ||
        stored.token.workflow_revision != c.workflow_revision ||
        stored.token.scientific_fingerprint != c.scientific_fingerprint ||
        stored.owner_formulations != c.owner_formulations || a.wavelengths != b.wavelengths ||
        a.band_widths != b.band_widths || a.sunlit != b.sunlit || a.shaded != b.shaded ||
        a.sunlit_top != b.sunlit_top || a.sunlit_bottom != b.sunlit_bottom || a.shaded_top != b.shaded_top ||
        a.shaded_bottom != b.shaded_bottom) {
        return false;
    }
    for (std::size_t f = 0; f < kTurbidStateFieldCount; ++f) {
        if (stored.sunlit.fields[f] != c.sunlit.fields[f] || stored.shaded.fields[f] != c.shaded.fields[f]) return false;
    }
    return true;
}

// Republishing equal contents returns the stored token and leaves the revision alone, so tokens
// already handed out stay current. Otherwise the new state is built, identified and validated
// apart from the store, and only the last step changes the store: an exception before it leaves
// the earlier state in place.
turbid::TurbidStateToken TurbidStateStorage::publish(const TurbidDomainStorage::Resident& resident,
                                                     TurbidStateCandidate&& c) {
    check_candidate(resident, c);

    // Two maps work together: domain_index leads from a domain id to its state id, and `states`
    // from there to the state. This gives each domain at most one stored state.
    if (const auto index = domain_index.find(resident.domain_id); index != domain_index.end()) {
        const OwnedTurbidState& stored = states.at(index->second);
        // A stored state that no longer fits the resident counts as different.
        if (matches_resident(stored, resident) && OwnedTurbidState::same_contents(stored, c)) return stored.token;
    }

    // From here the candidate is emptied by the moves, so a later exception does not give the
    // caller its vectors back.
    OwnedTurbidState next;
    next.p_sun = std::move(c.p_sun);
    next.sunlit = std::move(c.sunlit);
    next.shaded = std::move(c.shaded);
    next.spectrum = std::move(c.spectrum);
    next.owner_formulations = std::move(c.owner_formulations);
    next.token.stage = c.stage;
    next.token.workflow_revision = c.workflow_revision;
    next.token.scientific_fingerprint = c.scientific_fingerprint;
    // Fills in the ids, the weights and the rest of the token, all of which the validation on the
    // next line reads.
    identify(resident, next);
    OwnedTurbidState::validate_resident_identity(next, resident);
    return store(std::move(next));
}

// A domain keeps its state id for as long as it has a stored state, and the revision tells its
// versions apart: a stored revision 4 is followed by 5 under the same id, while a first state gets
// a new id and revision 1. The store itself is only read.
void TurbidStateStorage::identify(const TurbidDomainStorage::Resident& resident, OwnedTurbidState& next) const {
    next.domain_id = resident.domain_id;
    next.sample_ids.reserve(resident.accepted.samples.size());
    next.sample_weights.reserve(resident.accepted.samples.size());
    for (const turbid::TurbidLeafAreaSample& s : resident.accepted.samples) {
        next.sample_ids.push_back(s.sample_id);
        next.sample_weights.push_back(s.weight);
    }
    turbid::TurbidStateToken& t = next.token;
    if (const auto index = domain_index.find(resident.domain_id); index != domain_index.end()) {
        const OwnedTurbidState& stored = states.at(index->second);
        // Adding one to the largest value would wrap to 0, and a later state could then repeat a
        // revision that an old token still carries.
        if (stored.token.state_revision == ~uint64_t{0}) throw std::overflow_error("Turbid state revision overflow");
        t.state_id = stored.token.state_id;
        t.state_revision = stored.token.state_revision + 1;
    } else {
        t.state_id = turbid::next_turbid_identifier(turbid::turbid_identifier_spaces().state);
        t.state_revision = 1;
    }
    // The revisions are taken from the resident as it is now, so the token records which version
    // of the domain the state was published for.
    const turbid::TurbidDomainDescription& d = resident.request.description;
    t.domain_id = resident.domain_id;
    t.domain_revision = d.domain_revision;
    t.transport_revision = d.transport_revision;
    t.geometry_revision = d.geometry_revision;
    t.property_revision = d.property_revision;
    t.illumination_revision = d.illumination_revision;
    t.microclimate_revision = d.microclimate_revision;
    t.sampling_revision = resident.accepted.sampling_revision;
}

turbid::TurbidStateToken TurbidStateStorage::store(OwnedTurbidState&& next) {
    // Copied before `next` is moved from, since the token is needed for both lookups and as the
    // result.
    const turbid::TurbidStateToken token = next.token;
    if (const auto stored = states.find(token.state_id); stored != states.end()) {
        stored->second = std::move(next);  // same identifier, so the index stays; moves cannot fail
    } else {
        const auto inserted = states.emplace(token.state_id, std::move(next)).first;
        try {
            domain_index[token.domain_id] = token.state_id;
        } catch (...) {
            // The index assignment may allocate and throw. Removing the new entry again keeps the
            // maps in step, with no state left behind that its domain cannot find.
            states.erase(inserted);
            throw;
        }
    }
    return token;
}

}  // namespace tarn::backend
