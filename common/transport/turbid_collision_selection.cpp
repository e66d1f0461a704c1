/*
 * Works out which resident field and which of its owners serve each boundary instance, then
 * flattens that into one word per instance. The selection walks the scene-relation parts once: a
 * part's domain key leads to a domain identifier, the identifier to a field, and the part's owner
 * record to an owner index in that field. Failures are stored as fault words in the choices
 * instead of being thrown, so one bad instance does not stop the selection for the others. The
 * choices point into the field storage, which must outlive them.
 */
#include "common/transport/turbid_collision_selection.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>
#include <utility>

#include "common/scene/table_entry.h"
#include "common/transport/transport_fault.h"
#include "common/transport/turbid_collision_word.h"

namespace tarn::transport {
namespace {

using backend::OwnedTurbidField;
using backend::TurbidDomainStorage;
using backend::TurbidFieldStorage;

// The domain a part's domain key names: the smallest domain identifier whose
// resident has the key, or 0 when none has it. Walking the identifiers in
// ascending order, an identifier whose resident is missing fails every key
// not matched before it.
class DomainsByKey {
public:
    explicit DomainsByKey(const TurbidDomainStorage& domains) {
        std::vector<std::pair<uint64_t, uint64_t>> index(domains.domain_index.begin(), domains.domain_index.end());
        // Ascending order is what both missing_ and the emplace below rely on.
        std::sort(index.begin(), index.end());
        for (const auto& [id, slot] : index) {
            const auto resident = domains.residents.find(slot);
            if (resident == domains.residents.end()) {
                missing_ = true;
                continue;
            }
            // Stores missing_ as it stands at this identifier. With identifiers 3, 5 and 8 where 5
            // has no resident, the key of 3 resolves to 3, while a key first met at 8 faults.
            match_.emplace(resident->second.domain_key(), Match{id, missing_});
        }
    }
    // The domain identifier, 0 with `fault` set when a missing resident comes first.
    uint64_t of(uint64_t domain_key, uint32_t& fault) const {
        const auto m = match_.find(domain_key);
        // An unmatched key has been compared with every identifier, so a missing resident anywhere
        // makes it fault.
        const bool after_missing = m == match_.end() ? missing_ : m->second.after_missing;
        if (after_missing) {
            fault = transport_error_code(TransportError::domain_slot_missing);
            return 0;
        }
        return m == match_.end() ? 0 : m->second.id;
    }

private:
    struct Match {
        uint64_t id;
        bool after_missing;
    };
    std::unordered_map<uint64_t, Match> match_;  // emplace keeps the smallest identifier
    bool missing_ = false;
};

using OwnerTriple = std::array<uint64_t, 3>;
using OwnerIndex = std::map<OwnerTriple, uint64_t>;  // the first owner index of each triple

// Why `field` cannot answer for the owner `triple` (its index in `owner`), 0
// when it can.
uint32_t owner_fault(const OwnedTurbidField& field, const OwnerIndex& index, const OwnerTriple* triple,
                     uint64_t& owner) {
    // The checks run from the field as a whole down to the owner's cells, and the first that fails
    // names the fault.
    if (field.spectral_band_count() == 0) return transport_error_code(TransportError::no_compatible_source);
    if (triple == nullptr) return transport_error_code(TransportError::no_transport_part);
    const auto found = index.find(*triple);
    if (found == index.end()) return transport_error_code(TransportError::owner_not_resident);
    owner = found->second;
    const std::vector<uint64_t>& offsets = field.owner_cell_offsets;
    // The size test on owner + 1 has to come first, as the later terms read offsets[owner + 1]. An
    // owner's cells must be a non-empty run that ends within the cell table: offsets {0, 4, 4}
    // give owner 0 the cells 0 to 3, while owner 1 is empty and faults.
    if (!table_has_entry(owner + 1, offsets.size()) || !table_has_entry(owner, field.owner_bounds.size()) ||
        offsets[owner] >= offsets[owner + 1] || offsets[owner + 1] > field.cells.size())
        return transport_error_code(TransportError::field_cell_missing);
    return 0;
}

}  // namespace

TurbidCollisionSelection select_turbid_collision_sources(const TurbidFieldStorage& fields,
                                                        const TurbidDomainStorage& domains, int32_t mode,
                                                        int32_t instance_count) {
    TurbidCollisionSelection s;
    // Returns with slot empty rather than filled with -1, so readers must check an instance
    // against slot.size() first.
    if ((mode != 1 && mode != 2) || instance_count <= 0) return s;
    const backend::TurbidSceneRelations& relations = domains.relations;
    s.slot.assign(static_cast<std::size_t>(instance_count), -1);
    const DomainsByKey domain_of(domains);
    std::unordered_map<uint64_t, const backend::TurbidSceneOwnerRelation*> owner_by_id;
    for (const backend::TurbidSceneOwnerRelation& o : relations.owners) owner_by_id.emplace(o.owner_id, &o);
    // Built on first use of a field and shared by the instances that field serves.
    std::unordered_map<const OwnedTurbidField*, OwnerIndex> indices;
    std::vector<bool> seen(s.slot.size(), false);

    for (const backend::TurbidScenePartRelation& part : relations.parts) {
        const int32_t key = part.backend_instance_id;
        if (!table_has_entry(key, instance_count) || seen[static_cast<std::size_t>(key)]) continue;
        // Marked before the lookups, so when the first part yields no choice, later parts of the
        // same instance are still ignored.
        seen[static_cast<std::size_t>(key)] = true;  // the first part of an instance answers for it

        TurbidCollisionChoice choice;
        const uint64_t domain_id = domain_of.of(part.domain_key, choice.fault);
        if (choice.fault == 0) {
            const auto field_id = fields.field_by_domain.find(domain_id);
            if (field_id == fields.field_by_domain.end()) continue;
            const auto field = fields.fields.find(field_id->second);
            if (field == fields.fields.end()) {
                // Unlike a domain without a field, this is kept as a choice with a null field, so
                // collisions in the instance report the fault instead of falling back.
                choice.fault = transport_error_code(TransportError::stale_field_token);
            } else if (static_cast<int32_t>(field->second.spectral_source_kind) != mode) {
                // The slot stays -1, as for an instance without a field.
                continue;
            } else {
                const OwnedTurbidField& f = field->second;
                const auto [at, made] = indices.try_emplace(&f);
                if (made) {
                    for (uint64_t n = 0; n < f.owner_keys.size(); ++n) {
                        const backend::TurbidFieldOwnerKey& k = f.owner_keys[n];
                        // Owners are visited in ascending order and emplace keeps the existing
                        // entry, so a repeated triple resolves to its lowest index.
                        at->second.emplace(OwnerTriple{k.instance_id, k.model_id, k.medium_id}, n);
                    }
                }
                const auto owner = owner_by_id.find(part.owner_id);
                OwnerTriple triple{};
                if (owner != owner_by_id.end())
                    triple = {owner->second->instance_id, owner->second->model_id, owner->second->medium_id};
                choice.field = &f;
                // The field is set even when this reports a fault, and owner may then be unusable,
                // so lookup_fault has to be tested before owner is used.
                choice.lookup_fault =
                    owner_fault(f, at->second, owner != owner_by_id.end() ? &triple : nullptr, choice.owner);
            }
        }
        // Taken before the push_back, so the size is the index this choice is about to get.
        s.slot[static_cast<std::size_t>(key)] = static_cast<int32_t>(s.choices.size());
        s.choices.push_back(choice);
    }
    return s;
}

std::vector<int32_t> collision_instance_map(const TurbidCollisionSelection& selection,
                                            const std::vector<const OwnedTurbidField*>& fields,
                                            uint64_t instance_count) {
    // Instances beyond the end of slot keep this value, which covers the empty slot of an unserved
    // mode.
    std::vector<int32_t> map(instance_count, kNoCollisionSource);
    for (uint64_t i = 0; i < selection.slot.size() && i < instance_count; ++i) {
        if (selection.slot[i] < 0) continue;
        const TurbidCollisionChoice& choice = selection.choices[static_cast<std::size_t>(selection.slot[i])];
        const uint32_t fault = choice.fault != 0 ? choice.fault : choice.lookup_fault;
        if (fault != 0) {
            // For owner_not_resident, error 7, the fault is 0x70000 and the word is -1 - 7 = -8,
            // which cannot collide with an owner index or with -1.
            map[i] = collision_fault_word(fault);
            continue;
        }
        // Counts the owners of the fields before the chosen one. If the first field has 3 owners,
        // owner 2 of the second becomes 3 + 2 = 5. A field absent from the list leaves the
        // instance at kNoCollisionSource.
        uint64_t first_owner = 0;
        for (const OwnedTurbidField* f : fields) {
            if (f == choice.field) {
                map[i] = static_cast<int32_t>(first_owner + choice.owner);
                break;
            }
            first_owner += f->owner_bounds.size();
        }
    }
    return map;
}

}  // namespace tarn::transport
