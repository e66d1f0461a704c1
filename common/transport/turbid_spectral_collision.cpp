#include "common/transport/turbid_spectral_collision.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/geometry/constants.h"
#include "common/transport/transport_fault.h"
#include "common/turbid/turbid_field_geometry.h"

namespace tarn::transport {
namespace {

using backend::OwnedTurbidField;
using backend::TurbidDomainStorage;
using backend::TurbidFieldStorage;


TurbidSpectralCollision failed(TransportError error) noexcept {
    TurbidSpectralCollision c;
    c.fault = transport_error_code(error);
    return c;
}

const backend::TurbidScenePartRelation* part_of(const TurbidDomainStorage& domains, int32_t boundary_key) noexcept {
    for (const auto& part : domains.relations.parts)
        if (part.backend_instance_id == boundary_key) return &part;
    return nullptr;
}

// The smallest domain identifier whose resident has `domain_key`, or 0. The
// identifiers are taken in ascending order, so a resident missing for an
// identifier below the match fails the lookup the way walking the sorted list
// would; no list is built.
uint64_t domain_of_key(const TurbidDomainStorage& domains, uint64_t domain_key, uint32_t& fault) noexcept {
    uint64_t match = 0, missing = 0;
    bool matched = false, has_missing = false;
    for (const auto& [id, slot] : domains.domain_index) {
        const auto resident = domains.residents.find(slot);
        if (resident == domains.residents.end()) {
            if (!has_missing || id < missing) missing = id;
            has_missing = true;
        } else if (resident->second.domain_key() == domain_key && (!matched || id < match)) {
            match = id;
            matched = true;
        }
    }
    if (has_missing && (!matched || missing < match)) fault = transport_error_code(TransportError::domain_slot_missing);
    return matched ? match : 0;
}

std::size_t deepest_cell(const OwnedTurbidField& field, std::size_t root, std::size_t end, const float3& p,
                         const std::array<float, 6>& box) noexcept {
    const float point[3] = {p.x, p.y, p.z};
    const backend::TurbidFieldCoordinates q = backend::quantise_turbid_field_position(point, box);
    std::size_t best = root;
    uint32_t best_depth = field.cells[root].depth;
    for (std::size_t c = root + 1; c < end; ++c) {
        const backend::TurbidFieldCell& cell = field.cells[c];
        if (cell.depth <= best_depth || cell.depth > backend::kTurbidFieldMaxDepth) continue;
        if (cell.morton_code != backend::turbid_field_morton_prefix(q, cell.depth)) continue;
        best = c;
        best_depth = cell.depth;
    }
    return best;
}

// The populated bin of the root whose centre direction is nearest to n; -1
// when none is populated.
int nearest_populated_bin(const backend::TurbidFieldCell& root, const double n[3]) noexcept {
    int chosen = -1;
    double best = -std::numeric_limits<double>::infinity();
    for (int k = 0; k < backend::kTurbidFieldBins; ++k) {
        if (!(root.bins[static_cast<std::size_t>(k)].weight > 0.0)) continue;
        const double zenith = (k / backend::kTurbidFieldPhiBins + 0.5) * kPiDouble / 8.0;
        const double azimuth = (k % backend::kTurbidFieldPhiBins + 0.5) * kPiDouble / 4.0;
        const double d = std::sin(zenith) * std::cos(azimuth) * n[0] + std::sin(zenith) * std::sin(azimuth) * n[1] +
                         std::cos(zenith) * n[2];
        if (chosen < 0 || d > best) {
            chosen = k;
            best = d;
        }
    }
    return chosen;
}

}  // namespace

const OwnedTurbidField* find_turbid_collision_owner(const TurbidFieldStorage& fields, const TurbidDomainStorage& domains,
                                                    int32_t boundary_key, int32_t mode, uint32_t& fault) noexcept {
    const backend::TurbidScenePartRelation* part = part_of(domains, boundary_key);
    if (part == nullptr) return nullptr;
    const uint64_t domain_id = domain_of_key(domains, part->domain_key, fault);
    if (fault != 0) return nullptr;
    const auto field_id = fields.field_by_domain.find(domain_id);
    if (field_id == fields.field_by_domain.end()) return nullptr;
    const auto field = fields.fields.find(field_id->second);
    if (field == fields.fields.end()) {
        fault = transport_error_code(TransportError::stale_field_token);
        return nullptr;
    }
    if (static_cast<int32_t>(field->second.spectral_source_kind) != mode) return nullptr;
    return &field->second;
}

TurbidSpectralCollision locate_turbid_spectral_collision(const TurbidFieldStorage& fields,
                                                         const TurbidDomainStorage& domains, int32_t boundary_key,
                                                         const float3& position, const float3& leaf_normal,
                                                         int32_t mode, uint64_t first_band) noexcept {
    uint32_t fault = 0;
    const OwnedTurbidField* field = find_turbid_collision_owner(fields, domains, boundary_key, mode, fault);
    if (fault != 0) {
        TurbidSpectralCollision c;
        c.fault = fault;
        return c;
    }
    if (field == nullptr) return failed(TransportError::no_compatible_source);
    return locate_turbid_spectral_collision(*field, domains, boundary_key, position, leaf_normal, first_band);
}

TurbidSpectralCollision locate_turbid_spectral_collision(const OwnedTurbidField& field,
                                                         const TurbidDomainStorage& domains, int32_t boundary_key,
                                                         const float3& position, const float3& leaf_normal,
                                                         uint64_t first_band) noexcept {
    const backend::TurbidScenePartRelation* part = part_of(domains, boundary_key);
    if (part == nullptr || first_band >= field.spectral_band_count())
        return failed(TransportError::no_compatible_source);
    const backend::TurbidSceneOwnerRelation* owner = nullptr;
    for (const auto& o : domains.relations.owners) {
        if (o.owner_id == part->owner_id) {
            owner = &o;
            break;
        }
    }
    if (owner == nullptr) return failed(TransportError::no_transport_part);
    std::size_t n = 0;
    while (n < field.owner_keys.size() &&
           !(field.owner_keys[n].instance_id == owner->instance_id && field.owner_keys[n].model_id == owner->model_id &&
             field.owner_keys[n].medium_id == owner->medium_id))
        ++n;
    if (n == field.owner_keys.size()) return failed(TransportError::owner_not_resident);
    if (n + 1 >= field.owner_cell_offsets.size() || n >= field.owner_bounds.size())
        return failed(TransportError::field_cell_missing);
    const auto root = static_cast<std::size_t>(field.owner_cell_offsets[n]);
    const auto end = static_cast<std::size_t>(field.owner_cell_offsets[n + 1]);
    if (root >= field.cells.size() || end > field.cells.size()) return failed(TransportError::field_cell_missing);
    const std::array<float, 6>& box = field.owner_bounds[n];

    std::size_t cell = deepest_cell(field, root, end, position, box);

    int bin = backend::turbid_field_orientation_bin_or_none(leaf_normal.x, leaf_normal.y, leaf_normal.z);
    if (bin < 0) return failed(TransportError::zero_lookup_normal);
    const std::array<double, 3> up = backend::turbid_field_upper_normal(leaf_normal.x, leaf_normal.y, leaf_normal.z);
    const double* d = up.data();

    // Coarser cells answer for an empty bin; the root's nearest populated
    // direction answers when the whole chain is empty. A chain longer than
    // the owner's cell count cannot be a tree path and ends at the root too.
    for (std::size_t steps = 0;; ++steps) {
        if (cell >= field.cells.size()) return failed(TransportError::field_cell_missing);
        const backend::TurbidFieldCell& c = field.cells[cell];
        if (c.bins[static_cast<std::size_t>(bin)].weight > 0.0) break;
        if (c.parent_index != backend::kTurbidRootParent && steps <= end - root) {
            cell = c.parent_index;
            continue;
        }
        cell = root;
        bin = nearest_populated_bin(field.cells[root], d);
        if (bin < 0) return failed(TransportError::no_populated_orientation);
        break;
    }
    TurbidSpectralCollision c;
    c.field = &field;
    c.row = cell * backend::kTurbidFieldBins + static_cast<std::size_t>(bin);
    return c;
}

float turbid_spectral_collision_value(const TurbidSpectralCollision& collision, uint64_t band, bool lower_face,
                                      uint32_t& fault) noexcept {
    const OwnedTurbidField& field = *collision.field;
    const uint64_t bands = field.spectral_band_count();
    if (band >= bands) {
        fault = transport_error_code(TransportError::no_compatible_source);
        return 0.0f;
    }
    const auto& table = lower_face ? field.spectral_source_back : field.spectral_source_front;
    const uint64_t row = collision.row;
    const bool in_range = row <= (std::numeric_limits<uint64_t>::max() - band) / bands && row * bands + band < table.size();
    const float value = in_range ? table[static_cast<std::size_t>(row * bands + band)] : 0.0f;
    if (!in_range || !std::isfinite(value)) {
        fault = transport_error_code(TransportError::source_unavailable);
        return 0.0f;
    }
    return value;
}

}  // namespace tarn::transport
