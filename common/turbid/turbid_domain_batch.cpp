#include "common/turbid/turbid_domain_batch.h"

#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "common/turbid/turbid_domain_compile.h"
#include "common/turbid/turbid_relation_coverage.h"
#include "common/turbid/turbid_relation_synthesis.h"
#include "common/turbid/turbid_scene_relations_commit.h"

namespace tarn::backend {

void require_distinct_derived_domain_keys(const std::vector<uint64_t>& derived_keys) {
    std::unordered_set<uint64_t> seen;
    seen.reserve(derived_keys.size());
    for (const uint64_t key : derived_keys) {
        if (!seen.insert(key).second) {
            throw std::invalid_argument(
                "Turbid batch descriptions derive the same domain key; pass explicit domain keys");
        }
    }
}

std::vector<TurbidDomainHandle> compile_turbid_domain_batch(
    TurbidDomainStorage& store, const std::vector<const turbid::TurbidSamplingDebugRequest*>& requests,
    std::optional<TurbidSceneRelations> relations, const TurbidDomainSampler& sampler) {
    const bool supplied = relations.has_value();
    if (supplied) commit_turbid_scene_relations(store, std::move(*relations));

    std::vector<TurbidDomainHandle> handles;
    handles.reserve(requests.size());
    for (const turbid::TurbidSamplingDebugRequest* request : requests) {
        handles.push_back(compile_turbid_domain(store, *request, sampler));
    }

    const std::vector<uint64_t> named = turbid_batch_domain_ids(handles);
    const std::unordered_set<uint64_t> kept(named.begin(), named.end());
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

std::vector<uint64_t> turbid_batch_domain_ids(const std::vector<TurbidDomainHandle>& handles) {
    std::vector<uint64_t> ids;
    std::unordered_set<uint64_t> seen;
    for (const TurbidDomainHandle& h : handles) {
        if (seen.insert(h.domain_id).second) ids.push_back(h.domain_id);
    }
    return ids;
}

}  // namespace tarn::backend
