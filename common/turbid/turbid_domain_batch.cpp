/*
 * Brings a domain store to the set of domains a batch names. Relations the batch brings are
 * committed first, each request is then compiled in order, and the identifiers in the returned
 * handles decide which indexed domains stay. Synthesis comes after that removal, so it sees the
 * remaining domains only, and validation and the coverage check run last on the final store. The
 * key check works on the requests alone and never reaches the store, so it can run before any of
 * this.
 */
#include "common/turbid/turbid_domain_batch.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/turbid/turbid_domain_compile.h"
#include "common/turbid/turbid_relation_coverage.h"
#include "common/turbid/turbid_relation_synthesis.h"
#include "common/turbid/turbid_scene_relations_commit.h"

namespace tarn::backend {

namespace {

// `width` values per counted record (three coordinates per vertex, three indices per triangle).
template <class T>
bool same_values(turbid::TurbidSpan<T> a, turbid::TurbidSpan<T> b, std::size_t width = 1) {
    // Counts are compared first, so both buffers have the length memcmp reads; an empty pair
    // returns before memcmp, as the optional tables are null then. Four float vertices at width 3
    // compare 4 * 3 * 4 = 48 bytes.
    return a.count == b.count && (a.count == 0 || std::memcmp(a.data, b.data, a.count * width * sizeof(T)) == 0);
}

// Compares representations, not values: 0.0f and -0.0f differ here, while a NaN equals a NaN with
// the same bits.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <std::size_t N>
bool same_bits(const std::array<float, N>& a, const std::array<float, N>& b) {
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

// Goes member by member because the struct has padding after its one-byte members, and a memcmp of
// whole components would compare those bytes too.
bool same_component(const turbid::TurbidDomainComponent& a, const turbid::TurbidDomainComponent& b) {
    return a.instance_id == b.instance_id && a.model_id == b.model_id && a.medium_id == b.medium_id &&
           same_bits(a.object_to_world, b.object_to_world) && same_bits(a.bounds_min, b.bounds_min) &&
           same_bits(a.bounds_max, b.bounds_max) && same_bits(a.leaf_area_density, b.leaf_area_density) &&
           same_bits(a.leaf_length, b.leaf_length) && same_bits(a.leaf_width, b.leaf_width) &&
           a.sidedness == b.sidedness && a.leaf_angle_distribution == b.leaf_angle_distribution &&
           a.boundary_geometry_kind == b.boundary_geometry_kind && a.geometry_id == b.geometry_id &&
           a.closed_orientation == b.closed_orientation && a.parent_medium_id == b.parent_medium_id &&
           a.linked_medium_id == b.linked_medium_id && a.property_ids == b.property_ids;
}

bool same_config(const turbid::TurbidSamplingConfig& a, const turbid::TurbidSamplingConfig& b) {
    return a.quality == b.quality && a.sample_budget == b.sample_budget && a.seed == b.seed &&
           a.orientation_theta_bins == b.orientation_theta_bins && a.orientation_phi_bins == b.orientation_phi_bins &&
           a.max_samples_per_leaf_cell == b.max_samples_per_leaf_cell;
}

// Every value a build reads, bit for bit.
bool same_domain_request(const turbid::TurbidSamplingDebugRequest& a, const turbid::TurbidSamplingDebugRequest& b) {
    const turbid::TurbidDomainDescription &x = a.description, &y = b.description;
    if (a.domain_key != b.domain_key || x.contract_revision != y.contract_revision ||
        x.discrete_medium != y.discrete_medium || x.revisions() != y.revisions() ||
        x.components.count != y.components.count || !same_values(x.overlap_offsets, y.overlap_offsets) ||
        !same_values(x.overlap_medium_ids, y.overlap_medium_ids) || !same_config(a.sampling, b.sampling) ||
        a.sampling_revision != b.sampling_revision || !same_values(a.vertices, b.vertices, 3) ||
        !same_values(a.triangles, b.triangles, 3) ||
        !same_values(a.component_vertex_offsets, b.component_vertex_offsets) ||
        !same_values(a.component_triangle_offsets, b.component_triangle_offsets) ||
        !same_values(a.component_part_offsets, b.component_part_offsets) ||
        !same_values(a.part_vertex_offsets, b.part_vertex_offsets) ||
        !same_values(a.part_triangle_offsets, b.part_triangle_offsets) || a.candidate_limit != b.candidate_limit)
        return false;
    // The component counts were found equal above, so one index serves both lists.
    for (std::size_t j = 0; j < x.components.count; ++j)
        if (!same_component(x.components[j], y.components[j])) return false;
    return true;
}

}  // namespace

void require_distinct_derived_domain_keys(const std::vector<const turbid::TurbidSamplingDebugRequest*>& derived) {
    std::unordered_map<uint64_t, const turbid::TurbidSamplingDebugRequest*> first;
    first.reserve(derived.size());
    for (const turbid::TurbidSamplingDebugRequest* request : derived) {
        // emplace leaves the first request of a key in place, so each later one is compared with
        // that first. Bit equality is transitive, so this settles the whole group: with keys 7, 7,
        // 7 the second and third are both held against the first.
        const auto [seen, added] = first.emplace(request->domain_key, request);
        if (!added && !same_domain_request(*seen->second, *request)) {
            throw std::invalid_argument(
                "Turbid batch descriptions derive the same domain key; pass explicit domain keys");
        }
    }
}

std::vector<TurbidDomainHandle> compile_turbid_domain_batch(
    TurbidDomainStorage& store, const std::vector<const turbid::TurbidSamplingDebugRequest*>& requests,
    std::optional<TurbidSceneRelations> relations, const TurbidDomainSampler& sampler) {
    // Kept as a flag because the choice about synthesis further down depends on whether the batch
    // brought relations, even empty ones.
    const bool supplied = relations.has_value();
    if (supplied) commit_turbid_scene_relations(store, std::move(*relations));

    std::vector<TurbidDomainHandle> handles;
    handles.reserve(requests.size());
    for (const turbid::TurbidSamplingDebugRequest* request : requests) {
        handles.push_back(compile_turbid_domain(store, *request, sampler));
    }

    // Domains are kept by identifier, not by key, so this has to wait until every request has been
    // compiled: a new build gets its identifier only there.
    const std::vector<uint64_t> named = turbid_batch_domain_ids(handles);
    const std::unordered_set<uint64_t> kept(named.begin(), named.end());
    // The index maps identifier to key and the residents are stored by key, so both entries must
    // go together. The resident goes first because its key is read from the index entry, and erase
    // returns the next position, which is why the loop header does not advance. An empty batch
    // keeps nothing and clears the index.
    for (auto it = store.domain_index.begin(); it != store.domain_index.end();) {
        if (kept.count(it->first) != 0) {
            ++it;
            continue;
        }
        store.residents.erase(it->second);
        it = store.domain_index.erase(it);
    }

    // Relations once present, supplied or synthesized, are never replaced by
    // synthesis: later batches are held against them.
    if (!supplied && store.relations.owners.empty() && !store.residents.empty()) {
        commit_turbid_scene_relations(store, synthesize_turbid_scene_relations(store));
    }
    store.relations.validate();
    check_turbid_relation_coverage(store);
    return handles;
}

std::vector<uint64_t> turbid_batch_domain_ids(const std::vector<TurbidDomainHandle>& handles, bool once) {
    std::vector<uint64_t> ids;
    std::unordered_set<uint64_t> seen;
    for (const TurbidDomainHandle& h : handles) {
        // The insert comes first in the condition, so it runs for every handle in both modes.
        // Handles of domains 5, 9, 5 give 5, 9 with `once` and 5, 9, 5 without.
        if (seen.insert(h.domain_id).second || !once) ids.push_back(h.domain_id);
    }
    return ids;
}

}  // namespace tarn::backend
