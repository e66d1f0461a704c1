/*
 * Answers leaf collisions on the host from the resident spectral source fields. The constructor
 * runs the selection once and builds one search tree per field in use; locating a collision then
 * descends that tree to a cell and settles on a table row, from which values are read band by
 * band. A located collision must be checked for a fault before a value is read, since its field is
 * set only on success.
 */
#include "common/transport/turbid_spectral_collision.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "common/geometry/constants.h"
#include "common/transport/transport_fault.h"
#include "common/transport/turbid_collision_selection.h"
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

// The host's cells as the shared row rule reads them.
struct HostSourceField {
    const OwnedTurbidField& field;
    uint64_t cell_count() const noexcept { return field.cells.size(); }
    // A bin without positive weight counts as empty, which sends the row search on to the parent
    // cell.
    bool populated(uint64_t cell, int bin) const noexcept {
        return field.cells[cell].bins[static_cast<std::size_t>(bin)].weight > 0.0;
    }
    uint64_t parent(uint64_t cell) const noexcept {
        // The root marker is a 32-bit value, so it has to be translated; widened as it is, it
        // would be taken for a cell index.
        const uint32_t p = field.cells[cell].parent_index;
        return p == backend::kTurbidRootParent ? kNoSourceCell : p;
    }
};

}  // namespace

TurbidCollisionSources::TurbidCollisionSources(const TurbidFieldStorage& fields, const TurbidDomainStorage& domains,
                                               int32_t mode, int32_t instance_count) {
    TurbidCollisionSelection selection = select_turbid_collision_sources(fields, domains, mode, instance_count);
    slot_ = std::move(selection.slot);
    std::unordered_map<const OwnedTurbidField*, const backend::TurbidFieldTree*> tree_of;
    sources_.reserve(selection.choices.size());
    for (const TurbidCollisionChoice& choice : selection.choices) {
        TurbidCollisionSource source;
        source.field = choice.field;
        source.owner = choice.owner;
        source.fault = choice.fault;
        source.lookup_fault = choice.lookup_fault;
        if (choice.field != nullptr) {
            // A reference into the map, so the assignment below records the tree for later choices
            // of the same field.
            const backend::TurbidFieldTree*& tree = tree_of[choice.field];
            if (tree == nullptr) {
                // trees_ holds each tree by pointer, so the raw pointers given to the sources
                // survive its growth.
                trees_.push_back(std::make_unique<backend::TurbidFieldTree>(*choice.field));
                tree = trees_.back().get();
            }
            source.tree = tree;
        }
        sources_.push_back(source);
    }
}

TurbidSpectralCollision locate_turbid_spectral_collision(const TurbidCollisionSource& source, const float3& position,
                                                         const float3& leaf_normal) noexcept {
    // Both tests must precede the lookups: a fault leaves the field null, and a lookup fault means
    // the owner index or its cells were not confirmed. Past them, the offsets and bounds can be
    // indexed without further checks.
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

// Requires a collision without a fault. The argument `fault` is written only on failure, so the
// caller has to clear it beforehand. The row fixes cell and bin: cell 2, bin 5 is row 2 * 32 + 5 =
// 69, and with 10 bands, band 3 is read at 69 * 10 + 3 = 693.
float turbid_spectral_collision_value(const TurbidSpectralCollision& collision, uint64_t band, bool lower_face,
                                      uint32_t& fault) noexcept {
    const OwnedTurbidField& field = *collision.field;
    const auto& table = lower_face ? field.spectral_source_back : field.spectral_source_front;
    return turbid_source_value(table.data(), table.size(), collision.row, field.spectral_band_count(), band, fault);
}

}  // namespace tarn::transport
