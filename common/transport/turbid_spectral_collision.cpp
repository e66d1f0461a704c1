#include "common/transport/turbid_spectral_collision.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "common/geometry/constants.h"
#include "common/transport/transport_fault.h"
#include "common/transport/turbid_source_row.h"
#include "common/turbid/turbid_field_geometry.h"

namespace tarn::transport {
namespace {

using backend::OwnedTurbidField;
using backend::TurbidDomainStorage;
using backend::TurbidFieldStorage;

TurbidSpectralCollision failed(uint32_t fault) noexcept {
    TurbidSpectralCollision c;
    c.fault = fault;
    return c;
}

// The domain a part's domain key names: the smallest domain identifier whose
// resident has the key, or 0 when none has it. Walking the identifiers in
// ascending order, an identifier whose resident is missing fails every key
// not matched before it.
class DomainsByKey {
public:
    explicit DomainsByKey(const TurbidDomainStorage& domains) {
        std::vector<std::pair<uint64_t, uint64_t>> index(domains.domain_index.begin(), domains.domain_index.end());
        std::sort(index.begin(), index.end());
        for (const auto& [id, slot] : index) {
            const auto resident = domains.residents.find(slot);
            if (resident == domains.residents.end()) {
                missing_ = true;
                continue;
            }
            match_.emplace(resident->second.domain_key(), Match{id, missing_});
        }
    }
    // The domain identifier, 0 with `fault` set when a missing resident comes first.
    uint64_t of(uint64_t domain_key, uint32_t& fault) const {
        const auto m = match_.find(domain_key);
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

// A field met by some instance: its tree and the first owner index of each
// (instance, model, medium) triple.
struct FieldIndex {
    const backend::TurbidFieldTree* tree = nullptr;
    std::map<OwnerTriple, uint64_t> owners;
};

// Why `field` cannot answer for the owner `triple` (its index in `owner`), 0
// when it can.
uint32_t owner_fault(const OwnedTurbidField& field, const FieldIndex& index, const OwnerTriple* triple,
                     uint64_t& owner) {
    if (field.spectral_band_count() == 0) return transport_error_code(TransportError::no_compatible_source);
    if (triple == nullptr) return transport_error_code(TransportError::no_transport_part);
    const auto found = index.owners.find(*triple);
    if (found == index.owners.end()) return transport_error_code(TransportError::owner_not_resident);
    owner = found->second;
    const std::vector<uint64_t>& offsets = field.owner_cell_offsets;
    if (owner + 1 >= offsets.size() || owner >= field.owner_bounds.size() || offsets[owner] >= offsets[owner + 1] ||
        offsets[owner + 1] > field.cells.size())
        return transport_error_code(TransportError::field_cell_missing);
    return 0;
}

// The host's cells as the shared row rule reads them.
struct HostSourceField {
    const OwnedTurbidField& field;
    uint64_t cell_count() const noexcept { return field.cells.size(); }
    bool populated(uint64_t cell, int bin) const noexcept {
        return field.cells[cell].bins[static_cast<std::size_t>(bin)].weight > 0.0;
    }
    uint64_t parent(uint64_t cell) const noexcept {
        const uint32_t p = field.cells[cell].parent_index;
        return p == backend::kTurbidRootParent ? kNoSourceCell : p;
    }
};

}  // namespace

TurbidCollisionSources::TurbidCollisionSources(const TurbidFieldStorage& fields, const TurbidDomainStorage& domains,
                                               int32_t mode, int32_t instance_count) {
    if ((mode != 1 && mode != 2) || instance_count <= 0) return;
    const backend::TurbidSceneRelations& relations = domains.relations;
    slot_.assign(static_cast<std::size_t>(instance_count), -1);
    const DomainsByKey domain_of(domains);
    std::unordered_map<uint64_t, const backend::TurbidSceneOwnerRelation*> owner_by_id;
    for (const backend::TurbidSceneOwnerRelation& o : relations.owners) owner_by_id.emplace(o.owner_id, &o);
    std::unordered_map<const OwnedTurbidField*, FieldIndex> indices;
    std::vector<bool> seen(slot_.size(), false);

    for (const backend::TurbidScenePartRelation& part : relations.parts) {
        const int32_t key = part.backend_instance_id;
        if (key < 0 || key >= instance_count || seen[static_cast<std::size_t>(key)]) continue;
        seen[static_cast<std::size_t>(key)] = true;  // the first part of an instance answers for it

        TurbidCollisionSource source;
        const uint64_t domain_id = domain_of.of(part.domain_key, source.fault);
        if (source.fault == 0) {
            const auto field_id = fields.field_by_domain.find(domain_id);
            if (field_id == fields.field_by_domain.end()) continue;
            const auto field = fields.fields.find(field_id->second);
            if (field == fields.fields.end()) {
                source.fault = transport_error_code(TransportError::stale_field_token);
            } else if (static_cast<int32_t>(field->second.spectral_source_kind) != mode) {
                continue;
            } else {
                const OwnedTurbidField& f = field->second;
                FieldIndex& index = indices[&f];
                if (index.tree == nullptr) {
                    trees_.push_back(std::make_unique<backend::TurbidFieldTree>(f));
                    index.tree = trees_.back().get();
                    for (uint64_t n = 0; n < f.owner_keys.size(); ++n) {
                        const backend::TurbidFieldOwnerKey& k = f.owner_keys[n];
                        index.owners.emplace(OwnerTriple{k.instance_id, k.model_id, k.medium_id}, n);
                    }
                }
                const auto owner = owner_by_id.find(part.owner_id);
                OwnerTriple triple{};
                if (owner != owner_by_id.end())
                    triple = {owner->second->instance_id, owner->second->model_id, owner->second->medium_id};
                source.field = &f;
                source.tree = index.tree;
                source.lookup_fault =
                    owner_fault(f, index, owner != owner_by_id.end() ? &triple : nullptr, source.owner);
            }
        }
        slot_[static_cast<std::size_t>(key)] = static_cast<int32_t>(sources_.size());
        sources_.push_back(source);
    }
}

TurbidSpectralCollision locate_turbid_spectral_collision(const TurbidCollisionSource& source, const float3& position,
                                                         const float3& leaf_normal) noexcept {
    if (source.fault != 0) return failed(source.fault);
    if (source.lookup_fault != 0) return failed(source.lookup_fault);
    const OwnedTurbidField& field = *source.field;
    const uint64_t root = field.owner_cell_offsets[source.owner];
    const uint64_t end = field.owner_cell_offsets[source.owner + 1];

    // The cell its samples were binned into: the point placed as assembly
    // placed them, the deepest cell on its path.
    const float point[3] = {position.x, position.y, position.z};
    const backend::TurbidFieldCoordinates q =
        backend::quantise_turbid_field_position(point, field.owner_bounds[source.owner]);
    uint64_t cell = source.tree->descend(source.owner, q, [](uint64_t) {});

    TurbidSpectralCollision c;
    uint64_t row = 0;
    c.fault = turbid_source_row(HostSourceField{field}, root, end, cell, leaf_normal, row);
    if (c.fault != 0) return c;
    c.field = &field;
    c.row = static_cast<std::size_t>(row);
    return c;
}

float turbid_spectral_collision_value(const TurbidSpectralCollision& collision, uint64_t band, bool lower_face,
                                      uint32_t& fault) noexcept {
    const OwnedTurbidField& field = *collision.field;
    const auto& table = lower_face ? field.spectral_source_back : field.spectral_source_front;
    return turbid_source_value(table.data(), table.size(), collision.row, field.spectral_band_count(), band, fault);
}

}  // namespace tarn::transport
