/*
 * Finds the stored leaf emission for a collision point by walking from the boundary key to one row
 * of a spectral table. The key selects a part, and the part leads both to a domain with its field
 * and to an owner with its own range of cells in that field. Within that range the position picks
 * a cell and the leaf normal a direction bin, with coarser cells standing in for empty bins.
 * Locating a row and reading a band are separate steps, so one located row can serve many bands.
 * The row holds a bare pointer to the field, which must outlive it.
 */
#include "embree/integrators/turbid_spectral_collision.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tarn::embree {
namespace {

using backend::OwnedTurbidField;
using backend::TurbidDomainStorage;
using backend::TurbidFieldStorage;

constexpr double kPi = 3.14159265358979323846;

// Linear search in which the first part with the key wins; the pointer refers into the relations
// table and is valid only while that table is unchanged.
const backend::TurbidScenePartRelation* part_of(const TurbidDomainStorage& domains, int32_t boundary_key) noexcept {
    for (const auto& part : domains.relations.parts)
        if (part.backend_instance_id == boundary_key) return &part;
    return nullptr;
}

// The smallest domain identifier whose resident has `domain_key`, or 0. The
// identifiers are taken in ascending order, so a resident missing for an
// identifier below the match fails the lookup the way walking the sorted list
// would; no list is built.
uint64_t domain_of_key(const TurbidDomainStorage& domains, uint64_t domain_key) {
    // With a match at identifier 5, a slot without a resident at 3 throws, while one at 7 is
    // ignored. The result is thus independent of the map's iteration order.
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
    if (has_missing && (!matched || missing < match))
        throw std::out_of_range("turbid domain index names a slot without a resident domain");
    return matched ? match : 0;
}

// Scans the owner's cells in [root, end) for the deepest one whose Morton code equals the
// position's prefix at that cell's depth. The root is the starting answer and is never tested
// itself, so a position that matches no finer cell still gets a cell. Among matches of equal depth
// the first one stays.
std::size_t deepest_cell(const OwnedTurbidField& field, std::size_t root, std::size_t end, const float3& p,
                         const std::array<float, 6>& box) {
    const float point[3] = {p.x, p.y, p.z};
    const backend::TurbidFieldCoordinates q = backend::quantise_turbid_field_position(point, box);
    std::size_t best = root;
    uint32_t best_depth = field.cells.at(root).depth;
    for (std::size_t c = root + 1; c < end; ++c) {
        const backend::TurbidFieldCell& cell = field.cells.at(c);
        // The depth limit is checked before the prefix is computed, so no prefix is requested for
        // a depth beyond the maximum.
        if (cell.depth <= best_depth || cell.depth > backend::kTurbidFieldMaxDepth) continue;
        if (cell.morton_code != backend::turbid_field_morton_prefix(q, cell.depth)) continue;
        best = c;
        best_depth = cell.depth;
    }
    return best;
}

// The populated bin of the root whose centre direction is nearest to n.
int nearest_populated_bin(const backend::TurbidFieldCell& root, const double n[3]) {
    int chosen = -1;
    double best = -std::numeric_limits<double>::infinity();
    for (int k = 0; k < backend::kTurbidFieldBins; ++k) {
        if (!(root.bins[static_cast<std::size_t>(k)].weight > 0.0)) continue;
        // Bins run through azimuth first, then zenith, and the half steps give bin centres. With 8
        // azimuth bins, k = 10 is zenith row 1 and azimuth column 2: 1.5 * 22.5 = 33.75 degrees
        // and 2.5 * 45 = 112.5 degrees.
        const double zenith = (k / backend::kTurbidFieldPhiBins + 0.5) * kPi / 8.0;
        const double azimuth = (k % backend::kTurbidFieldPhiBins + 0.5) * kPi / 4.0;
        const double d = std::sin(zenith) * std::cos(azimuth) * n[0] + std::sin(zenith) * std::sin(azimuth) * n[1] +
                         std::cos(zenith) * n[2];
        // The largest dot product is the smallest angle; the strict comparison leaves a tie with
        // the lower bin index.
        if (chosen < 0 || d > best) {
            chosen = k;
            best = d;
        }
    }
    if (chosen < 0) throw std::invalid_argument("Turbid spectral field has no populated orientation");
    return chosen;
}

}  // namespace

// Null and an exception mean different things here: null says that no field serves this key and
// mode, so a caller may use another source, while an index entry pointing at a vanished field
// throws.
const OwnedTurbidField* find_turbid_collision_owner(const TurbidFieldStorage& fields, const TurbidDomainStorage& domains,
                                                    int32_t boundary_key, int32_t mode) {
    const backend::TurbidScenePartRelation* part = part_of(domains, boundary_key);
    if (part == nullptr) return nullptr;
    const uint64_t domain_id = domain_of_key(domains, part->domain_key);
    const auto field_id = fields.field_by_domain.find(domain_id);
    if (field_id == fields.field_by_domain.end()) return nullptr;
    const auto field = fields.fields.find(field_id->second);
    if (field == fields.fields.end())
        throw std::invalid_argument(
            "Stale TurbidField token belongs to another scene/domain/state. No fallback was performed.");
    if (static_cast<int32_t>(field->second.spectral_source_kind) != mode) return nullptr;
    return &field->second;
}

TurbidSpectralCollision locate_turbid_spectral_collision(const TurbidFieldStorage& fields,
                                                         const TurbidDomainStorage& domains, int32_t boundary_key,
                                                         const float3& position, const float3& leaf_normal,
                                                         int32_t mode, uint64_t first_band) {
    // A null owner becomes an exception at this point, since the caller has asked for a row and
    // not whether one exists.
    const OwnedTurbidField* field = find_turbid_collision_owner(fields, domains, boundary_key, mode);
    if (field == nullptr) throw std::invalid_argument("Turbid collision has no compatible resident spectral source");
    return locate_turbid_spectral_collision(*field, domains, boundary_key, position, leaf_normal, first_band);
}

TurbidSpectralCollision locate_turbid_spectral_collision(const OwnedTurbidField& field,
                                                         const TurbidDomainStorage& domains, int32_t boundary_key,
                                                         const float3& position, const float3& leaf_normal,
                                                         uint64_t first_band) {
    // The part is looked up again from the key because the field alone does not tell which of its
    // owners the collision belongs to.
    const backend::TurbidScenePartRelation* part = part_of(domains, boundary_key);
    if (part == nullptr || first_band >= field.spectral_band_count())
        throw std::invalid_argument("Turbid collision has no compatible resident spectral source");
    const backend::TurbidSceneOwnerRelation* owner = nullptr;
    for (const auto& o : domains.relations.owners) {
        if (o.owner_id == part->owner_id) {
            owner = &o;
            break;
        }
    }
    if (owner == nullptr) throw std::invalid_argument("Turbid spectral collision has no authoritative transport part");
    // An owner matches only when instance, model and medium all agree. Its position n then indexes
    // the offsets and the bounds alike, so these arrays must keep the same order.
    std::size_t n = 0;
    while (n < field.owner_keys.size() &&
           !(field.owner_keys[n].instance_id == owner->instance_id && field.owner_keys[n].model_id == owner->model_id &&
             field.owner_keys[n].medium_id == owner->medium_id))
        ++n;
    if (n == field.owner_keys.size())
        throw std::invalid_argument("Turbid spectral collision owner has no resident field owner");
    // Offsets hold one entry more than there are owners: cells offsets[n] up to but excluding
    // offsets[n + 1] belong to owner n, and the first of them is its root.
    const auto root = static_cast<std::size_t>(field.owner_cell_offsets.at(n));
    const auto end = static_cast<std::size_t>(field.owner_cell_offsets.at(n + 1));
    const std::array<float, 6>& box = field.owner_bounds.at(n);

    std::size_t cell = deepest_cell(field, root, end, position, box);

    int bin = backend::turbid_field_orientation_bin(leaf_normal.x, leaf_normal.y, leaf_normal.z);
    const std::array<double, 3> up = backend::turbid_field_upper_normal(leaf_normal.x, leaf_normal.y, leaf_normal.z);
    const double* d = up.data();

    // Coarser cells answer for an empty bin; the root's nearest populated
    // direction answers when the whole chain is empty. A chain longer than
    // the owner's cell count cannot be a tree path and ends at the root too.
    for (std::size_t steps = 0;; ++steps) {
        // The bin stays fixed while the cell climbs, so a coarser cell answers for the same
        // direction over a larger volume. Only the root fallback below may change the direction.
        const backend::TurbidFieldCell& c = field.cells.at(cell);
        if (c.bins[static_cast<std::size_t>(bin)].weight > 0.0) break;
        if (c.parent_index != backend::kTurbidRootParent && steps <= end - root) {
            cell = c.parent_index;
            continue;
        }
        cell = root;
        bin = nearest_populated_bin(field.cells.at(root), d);
        break;
    }
    // Rows are numbered across the whole field, not per owner: with 32 bins, cell 5 and bin 7 give
    // row 167.
    return {&field, cell * backend::kTurbidFieldBins + static_cast<std::size_t>(bin)};
}

float turbid_spectral_collision_value(const TurbidSpectralCollision& collision, uint64_t band, bool lower_face) {
    const OwnedTurbidField& field = *collision.field;
    const uint64_t bands = field.spectral_band_count();
    // This also rejects a field with zero bands, which the division below relies on.
    if (band >= bands) throw std::invalid_argument("Turbid collision has no compatible resident spectral source");
    const std::vector<float>& table = lower_face ? field.spectral_source_back : field.spectral_source_front;
    const uint64_t row = collision.row;
    // The first test keeps row * bands + band from wrapping around 64 bits and passing the size
    // test by accident. Row 167 with 10 bands and band 3 reads entry 1673.
    const bool in_range = row <= (std::numeric_limits<uint64_t>::max() - band) / bands && row * bands + band < table.size();
    const float value = in_range ? table[static_cast<std::size_t>(row * bands + band)] : 0.0f;
    // A stored NaN or infinity counts as unavailable and throws, so it cannot spread into a
    // radiance sum.
    if (!in_range || !std::isfinite(value)) throw std::runtime_error("Turbid resident spectral source is unavailable");
    return value;
}

float evaluate_turbid_spectral_collision(const TurbidFieldStorage& fields, const TurbidDomainStorage& domains,
                                         int32_t boundary_key, const float3& position, const float3& leaf_normal,
                                         int32_t mode, uint64_t band, bool lower_face) {
    return turbid_spectral_collision_value(
        locate_turbid_spectral_collision(fields, domains, boundary_key, position, leaf_normal, mode, band), band,
        lower_face);
}

}  // namespace tarn::embree
