/*
 * Checks that the scene relations and the resident domains describe the same components with the
 * same geometry. Owner and component totals are compared first; then each component is matched to
 * one unclaimed owner, and that owner's parts are laid end to end and compared with the
 * component's vertices and triangles. The `covered` flags carry the claims from one component to
 * the next. Nothing is modified, and the first mismatch throws.
 */
#include "common/turbid/turbid_relation_coverage.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "common/turbid/turbid_component_geometry.h"
#include "common/turbid/turbid_sorted_keys.h"

namespace tarn::backend {
namespace {

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

constexpr const char* kRangeMismatch = "Turbid domain/relation geometry range mismatch";

// The one owner of the domain that carries the component.
std::size_t covering_owner(const TurbidSceneRelations& r, uint64_t key, const turbid::TurbidDomainComponent& c,
                           const std::vector<uint8_t>& covered) {
    // The scan goes on after a match so that a second owner with the same identity is noticed.
    std::size_t found = r.owners.size(), matches = 0;
    for (std::size_t o = 0; o < r.owners.size(); ++o) {
        const TurbidSceneOwnerRelation& owner = r.owners[o];
        if (owner.domain_key == key && owner.instance_id == c.instance_id && owner.model_id == c.model_id &&
            owner.medium_id == c.medium_id) {
            found = o;
            ++matches;
        }
    }
    if (matches > 1) fail("Duplicate Turbid domain/relation owner coverage");
    // Without a match, `found` is one past the end, so the test for zero matches must come first.
    // An owner already claimed by an earlier component counts as missing.
    if (matches == 0 || covered[found]) fail("Missing Turbid domain/relation owner coverage");
    return found;
}

// The owner's parts by ascending vertex offset.
std::vector<const TurbidScenePartRelation*> parts_of(const TurbidSceneRelations& r, uint64_t owner_id) {
    std::vector<const TurbidScenePartRelation*> parts;
    for (const TurbidScenePartRelation& p : r.parts) {
        if (p.owner_id == owner_id) parts.push_back(&p);
    }
    if (parts.empty()) fail("Turbid relation owner has no authoritative part");
    // Stable, so parts with equal offsets keep their order in the relation table.
    std::stable_sort(parts.begin(), parts.end(), [](const auto* a, const auto* b) {
        return a->vertex_offset < b->vertex_offset;
    });
    return parts;
}

// The parts, in order, must repeat the component's world vertices and its
// triangles (indices counted from each side's first vertex) and fill them.
void require_same_geometry(const TurbidSceneRelations& r, const std::vector<const TurbidScenePartRelation*>& parts,
                           const TurbidDomainStorage::Resident& domain, std::size_t j) {
    const TurbidComponentRange range = turbid_component_range(domain, j);
    const std::vector<float> world = turbid_component_world_vertices(domain, j, range);
    uint64_t vertices = 0, triangles = 0;
    for (const TurbidScenePartRelation* part : parts) {
        // The component-relative index of this part's first vertex, which is the number of
        // vertices in the parts before it.
        const uint64_t base = vertices;
        for (uint64_t v = 0; v < part->vertex_count; ++v, ++vertices) {
            if (vertices >= range.vertex_count) fail(kRangeMismatch);
            for (uint64_t k = 0; k < 3; ++k) {
                // Exact equality with no tolerance, since both sides are placed by the same
                // function. The negated form also refuses NaN.
                if (!(r.vertices.at(3 * (part->vertex_offset + v) + k) == world[3 * vertices + k])) {
                    fail("Turbid domain/relation vertex mismatch");
                }
            }
        }
        for (uint64_t t = 0; t < part->triangle_count; ++t, ++triangles) {
            if (triangles >= range.triangle_count) fail(kRangeMismatch);
            for (uint64_t k = 0; k < 3; ++k) {
                const uint64_t own = r.triangles.at(3 * (part->triangle_offset + t) + k);
                const uint64_t expected = domain.triangles.at(3 * (range.first_triangle + triangles) + k);
                // Both indices are made relative to the component. With a part at offset 40 and
                // base 4, own index 42 becomes 6, which matches domain index 106 when the
                // component's first vertex is 100.
                if (own - part->vertex_offset + base != expected - range.first_vertex) {
                    fail("Turbid domain/relation triangle mismatch");
                }
            }
        }
    }
    // The loops catch parts that run past the component; this catches parts that end short of it.
    if (vertices != range.vertex_count || triangles != range.triangle_count) fail(kRangeMismatch);
}

}  // namespace

void check_turbid_relation_coverage(const TurbidDomainStorage& domains) {
    const TurbidSceneRelations& r = domains.relations;
    uint64_t components = 0;
    for (const auto& [key, domain] : domains.residents) components += domain.components.size();
    if (components != r.owners.size()) fail("Turbid domain/relation owner coverage mismatch");

    std::vector<uint8_t> covered(r.owners.size(), 0);
    // Going through the keys in sorted order keeps the first reported mismatch independent of the
    // container's iteration order.
    for (const uint64_t key : sorted_keys(domains.residents)) {
        const TurbidDomainStorage::Resident& domain = domains.residents.at(key);
        for (std::size_t j = 0; j < domain.components.size(); ++j) {
            const std::size_t o = covering_owner(r, key, domain.components[j], covered);
            covered[o] = 1;
            require_same_geometry(r, parts_of(r, r.owners[o].owner_id), domain, j);
        }
    }
    if (static_cast<std::size_t>(std::count(covered.begin(), covered.end(), 1)) != r.owners.size()) {
        fail("Turbid relation table contains an unowned resident");
    }
}

}  // namespace tarn::backend
