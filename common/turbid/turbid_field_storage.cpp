/*
 * Keeps one field per domain in two maps that change together: the fields by identifier, and the
 * domain index that names each domain's field. A build resolves the state, returns the stored
 * token if the field still fits, and otherwise fills a new record aside and swaps it in under the
 * same identifier at the next revision. Resolving checks a token against the stored record first
 * and against the state store second. After domains or states change, the retain pass drops the
 * fields that no longer match them.
 */
#include "common/turbid/turbid_field_storage.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "common/turbid/turbid_identifiers.h"
#include "common/turbid/turbid_state_storage.h"

namespace tarn::backend {
namespace {

[[noreturn]] void fail_stale_field() {
    throw std::invalid_argument("Stale TurbidField token belongs to another scene/domain/state. No fallback was performed.");
}

// The state a field was built from, as far as a field tells its states
// apart: identifier and revisions, not stage, workflow or fingerprint.
bool same_state_revisions(const turbid::TurbidStateToken& a, const turbid::TurbidStateToken& b) {
    // One differing revision is enough to make build_field rebuild and resolve refuse the token.
    return a.state_id == b.state_id && a.domain_revision == b.domain_revision &&
           a.geometry_revision == b.geometry_revision && a.transport_revision == b.transport_revision &&
           a.property_revision == b.property_revision && a.illumination_revision == b.illumination_revision &&
           a.microclimate_revision == b.microclimate_revision && a.sampling_revision == b.sampling_revision &&
           a.state_revision == b.state_revision;
}

// The union of the bounds of the parts of the relation owner of `key` in
// the domain of `domain_key`.
TurbidFieldBounds owner_bounds(const TurbidSceneRelations& relations, const TurbidFieldOwnerKey& key,
                               uint64_t domain_key) {
    // The domain key must match as well, so a relation of the same instance, model and medium in
    // another domain is passed over.
    const TurbidSceneOwnerRelation* owner = nullptr;
    for (const TurbidSceneOwnerRelation& o : relations.owners) {
        if (o.instance_id == key.instance_id && o.model_id == key.model_id && o.medium_id == key.medium_id &&
            o.domain_key == domain_key) {
            owner = &o;
            break;
        }
    }
    if (owner == nullptr) throw std::invalid_argument("Turbid field owner has no authoritative scene relation");
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Starts as an inverted box, minimum corner in 0 to 2 and maximum in 3 to 5, so the first part
    // replaces every bound. Parts spanning 1 to 3 and 2 to 5 on x give 1 and 5.
    TurbidFieldBounds bounds = {kInf, kInf, kInf, -kInf, -kInf, -kInf};
    bool found = false;
    for (const TurbidScenePartRelation& part : relations.parts) {
        if (part.owner_id != owner->owner_id) continue;
        found = true;
        for (int axis = 0; axis < 3; ++axis) {
            bounds[axis] = std::min(bounds[axis], part.bounds_min[axis]);
            bounds[axis + 3] = std::max(bounds[axis + 3], part.bounds_max[axis]);
        }
    }
    // Without this check an owner with no parts would return the inverted infinite box.
    if (!found) throw std::invalid_argument("Turbid field owner has no authoritative geometry part");
    return bounds;
}

}  // namespace

const OwnedTurbidField& TurbidFieldStorage::resolve(const TurbidFieldToken& token, const TurbidDomainStorage& domains,
                                                    const TurbidStateStorage& states) const {
    // Stored revisions start at 1, so a zero here marks a token that was never filled in.
    if (token.field_id == 0 || token.domain_id == 0 || token.field_revision == 0) fail_stale_field();
    const auto found = fields.find(token.field_id);
    if (found == fields.end()) fail_stale_field();
    const OwnedTurbidField& field = found->second;
    // A rebuild keeps the identifier, so an outdated token still finds an entry; the revision
    // comparison is what rejects it.
    if (field.field_id != token.field_id || field.domain_id != token.domain_id ||
        field.field_revision != token.field_revision || !same_state_revisions(field.state, token.state)) {
        fail_stale_field();
    }
    const OwnedTurbidState& state = states.resolve(token.state, domains);
    if (token.domain_id != state.domain_id) fail_stale_field();
    return field;
}

TurbidFieldToken TurbidFieldStorage::build_field(const TurbidDomainStorage& domains, const TurbidStateStorage& states,
                                                 const turbid::TurbidStateToken& state_token,
                                                 const TurbidFieldChannels& channels, uint64_t memory_budget,
                                                 bool for_spectral_source, const char* pending_topology) {
    if (memory_budget == 0) throw std::invalid_argument("Turbid field memory budget must be positive");
    const OwnedTurbidState& state = states.resolve(state_token, domains);
    const TurbidDomainStorage::Resident& resident = domains.resident(state.domain_id);

    // Points into the map and is valid only until the erase below, so everything needed from the
    // old record is read before that.
    const OwnedTurbidField* previous = nullptr;
    if (const auto current = field_by_domain.find(state.domain_id); current != field_by_domain.end()) {
        const auto stored = fields.find(current->second);
        // An index entry without its field breaks the pairing of the two maps and is not treated
        // as a first build.
        if (stored == fields.end()) throw std::out_of_range("unordered_map::at");
        previous = &stored->second;
        // A plain build never answers with a source field: a source's token
        // would name a field that carries spectra the caller did not ask for.
        if (same_state_revisions(previous->state, state_token) && previous->channels == channels &&
            previous->memory_budget == memory_budget &&
            (for_spectral_source || previous->spectral_source_kind == kTurbidPlainField)) {
            return previous->token();
        }
    }

    // Filled as a local, so a throw during the bounds or the assembly leaves the stored field in
    // place.
    OwnedTurbidField field;
    field.domain_id = state.domain_id;
    field.state = state_token;
    field.channels = channels;
    field.memory_budget = memory_budget;
    for (const turbid::TurbidSampleOwner& o : resident.accepted.owners) {
        field.owner_keys.push_back({o.instance_id, o.model_id, o.medium_id});
    }
    field.owner_bounds.reserve(field.owner_keys.size());
    // Bounds follow the order of the keys, so one owner index serves both vectors.
    for (const TurbidFieldOwnerKey& key : field.owner_keys) {
        field.owner_bounds.push_back(owner_bounds(domains.relations, key, resident.domain_key()));
    }

    if (previous != nullptr) {
        if (previous->field_revision == std::numeric_limits<uint64_t>::max()) {
            throw std::overflow_error("Turbid field revision overflow");
        }
        // With revision 4 stored, the new field gets 5 under the same identifier, and tokens
        // holding 4 turn stale.
        field.field_id = previous->field_id;
        field.field_revision = previous->field_revision + 1;
    } else {
        field.field_id = turbid::next_turbid_identifier(turbid::turbid_identifier_spaces().field);
        field.field_revision = 1;
    }
    if (pending_topology == nullptr) {
        assemble(field, resident, state, !state.device_resident);
    } else {
        // No assembly runs on this path, so the bin layout is checked here, before a pending field
        // can enter the store.
        require_turbid_field_layout(resident);
        field.assembly_pending = true;
        field.topology_source = pending_topology;
    }

    // Taken before the record is moved into the map.
    const TurbidFieldToken token = field.token();
    // The old record has to go first, because emplace leaves an existing key untouched and would
    // drop the new field.
    if (previous != nullptr) fields.erase(token.field_id);
    field_by_domain[token.domain_id] = token.field_id;
    fields.emplace(token.field_id, std::move(field));
    return token;
}

void TurbidFieldStorage::retain_compatible(const TurbidDomainStorage& domains,
                                           const TurbidStateStorage& states) noexcept {
    for (auto it = fields.begin(); it != fields.end();) {
        const OwnedTurbidField& field = it->second;
        const bool keep = domains.domain_index.count(field.domain_id) != 0 && states.is_current(field.state, domains);
        if (keep) {
            ++it;
            continue;
        }
        const auto indexed = field_by_domain.find(field.domain_id);
        // The index entry goes only if it names this very field, and before the erase below, which
        // ends the reference to the field.
        if (indexed != field_by_domain.end() && indexed->second == it->first) field_by_domain.erase(indexed);
        // Erasing returns the next element, so the loop advances here or in the keep branch, never
        // twice.
        it = fields.erase(it);
    }
}

}  // namespace tarn::backend
