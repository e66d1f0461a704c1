/*
 * Walks the resident domains and turns each component into an owner, a part and its overlap pairs.
 * The owner identifier is hashed first because the part identifier hashes it in turn, and both
 * kinds share one issued set, so an owner and a part can't end up with the same value. Part
 * geometry is appended to the shared vertex and triangle arrays, whose sizes before the append
 * give the part's offsets. Overlap pairs are gathered along the way and sorted and thinned once
 * all domains are done.
 */
#include "common/turbid/turbid_relation_synthesis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "common/turbid/turbid_component_geometry.h"
#include "common/turbid/turbid_fnv1a.h"
#include "common/turbid/turbid_sorted_keys.h"

namespace tarn::backend {
namespace {

// Refuses the reserved values and identifiers this synthesis already issued.
uint64_t checked_identifier(const turbid::TurbidFnv1a& hash, std::unordered_set<uint64_t>& issued) {
    const uint64_t id = hash.value();
    if (id == 0 || id == turbid::kTurbidNoIdentifier) {
        throw std::overflow_error("Synthesized Turbid relation identifier is reserved");
    }
    if (!issued.insert(id).second) throw std::invalid_argument("Synthesized Turbid relation identity collision");
    return id;
}

// Appends the component's world vertices and rebased triangles as one part.
void append_part(const TurbidDomainStorage::Resident& domain, std::size_t j, TurbidScenePartRelation& part,
                 TurbidSceneRelations& r) {
    const TurbidComponentRange range = turbid_component_range(domain, j);
    const std::vector<float> world = turbid_component_world_vertices(domain, j, range);
    // Offsets count vertices and triangles, not array elements, and must be read before the
    // inserts below: 24 floats already stored give offset 8.
    part.vertex_offset = r.vertices.size() / 3;
    part.vertex_count = range.vertex_count;
    part.triangle_offset = r.triangles.size() / 3;
    part.triangle_count = range.triangle_count;
    for (int axis = 0; axis < 3; ++axis) {
        part.bounds_min[axis] = std::numeric_limits<float>::infinity();
        part.bounds_max[axis] = -std::numeric_limits<float>::infinity();
    }
    for (std::size_t i = 0; i < world.size(); ++i) {
        part.bounds_min[i % 3] = std::min(part.bounds_min[i % 3], world[i]);
        part.bounds_max[i % 3] = std::max(part.bounds_max[i % 3], world[i]);
    }
    r.vertices.insert(r.vertices.end(), world.begin(), world.end());
    const uint32_t first = static_cast<uint32_t>(range.first_vertex);
    const uint32_t base = static_cast<uint32_t>(part.vertex_offset);
    // The loop runs over single indices, three per triangle. Each is moved from the domain's
    // numbering to the relation's: with first 10 and base 8, domain index 12 becomes 10.
    for (uint64_t i = 3 * range.first_triangle; i < 3 * (range.first_triangle + range.triangle_count); ++i) {
        r.triangles.push_back(domain.triangles.at(i) - first + base);
    }
    // Reads the arrays just extended, so it must follow both appends. The signed sum is six times
    // the volume, and its sign, which depends on the winding, is dropped.
    part.volume = std::fabs(r.part_signed_volume(part.vertex_offset, part.triangle_offset, part.triangle_count)) / 6.0;
    // Written as a negated test so that a NaN volume is refused too.
    if (!(part.volume > 0.0 && std::isfinite(part.volume))) {
        throw std::invalid_argument("Synthesized Turbid relation part is not a closed volume");
    }
}

}  // namespace

TurbidSceneRelations synthesize_turbid_scene_relations(const TurbidDomainStorage& domains) {
    TurbidSceneRelations r;
    r.contract_revision = kTurbidSceneRelationContractRevision;
    // Starts at 1 because validate() refuses 0, then rises to the largest geometry revision met: 3
    // and 7 give 7.
    r.relation_revision = 1;
    std::unordered_set<uint64_t> issued;
    // The order decides offsets, backend instance numbers and the content hash, so it must be the
    // same for equal stores.
    for (const uint64_t key : sorted_keys(domains.residents)) {
        const TurbidDomainStorage::Resident& domain = domains.residents.at(key);
        r.relation_revision = std::max(r.relation_revision, domain.request.description.geometry_revision);
        // Component j's overlaps lie between offsets j and j + 1, which takes one offset more than
        // there are components. With another size the domain adds no overlaps.
        const bool has_overlaps = domain.overlap_offsets.size() == domain.components.size() + 1;
        for (std::size_t j = 0; j < domain.components.size(); ++j) {
            const turbid::TurbidDomainComponent& c = domain.components[j];
            turbid::TurbidFnv1a owner_hash(kTurbidSynthesizedOwnerSeed);
            for (uint64_t v : {key, c.instance_id, c.model_id, c.medium_id}) owner_hash.u64(v);
            const uint64_t owner_id = checked_identifier(owner_hash, issued);
            turbid::TurbidFnv1a part_hash(kTurbidSynthesizedPartSeed);
            for (uint64_t v : {owner_id, c.geometry_id, uint64_t{0}, uint64_t{0}}) part_hash.u64(v);
            const uint64_t part_id = checked_identifier(part_hash, issued);
            r.owners.push_back({owner_id, c.instance_id, c.model_id, c.medium_id, key});

            TurbidScenePartRelation part;
            part.part_id = part_id;
            part.owner_id = owner_id;
            part.medium_id = c.medium_id;
            part.alias_medium_id = c.linked_medium_id;
            part.domain_key = key;
            // The part isn't pushed yet, so this is its own index in the list, unique and counting
            // from 0.
            part.backend_instance_id = static_cast<int32_t>(r.parts.size());
            append_part(domain, j, part, r);
            r.parts.push_back(part);

            if (!has_overlaps) continue;
            for (uint64_t n = domain.overlap_offsets[j]; n < domain.overlap_offsets[j + 1]; ++n) {
                const uint64_t m = domain.overlap_medium_ids.at(n);
                // Smaller identifier first, as validate_overlaps() demands. Medium 4 naming 9 and
                // medium 9 naming 4 both give (4, 9).
                r.overlaps.push_back({std::min(m, c.medium_id), std::max(m, c.medium_id)});
            }
        }
    }
    const auto pair_of = [](const TurbidSceneOverlapRelation& o) {
        return std::make_pair(o.first_medium_id, o.second_medium_id);
    };
    std::sort(r.overlaps.begin(), r.overlaps.end(),
              [&](const auto& a, const auto& b) { return pair_of(a) < pair_of(b); });
    // std::unique drops only neighbouring repeats, hence the sort before it.
    r.overlaps.erase(std::unique(r.overlaps.begin(), r.overlaps.end(),
                                 [&](const auto& a, const auto& b) { return pair_of(a) == pair_of(b); }),
                     r.overlaps.end());
    return r;
}

}  // namespace tarn::backend
