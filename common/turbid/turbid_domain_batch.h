#pragma once
// A batch declares the complete set of a scene's domains with the scene
// relations that tie them to the scene: domains it does not name are removed,
// and relations are synthesized from the domains when the scene has none and
// the batch brings none.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/turbid/turbid_domain_handle.h"
#include "common/turbid/turbid_domain_sampler.h"
#include "common/turbid/turbid_domain_storage.h"

namespace tarn::backend {

// Keys derived from the components (model and geometry identifiers only) of
// two descriptions that differ would compile them into one domain and lose
// the first one's samples: std::invalid_argument before any work. Two
// identical descriptions name one domain twice, as two explicit keys do.
void require_distinct_derived_domain_keys(const std::vector<const turbid::TurbidSamplingDebugRequest*>& derived);

// Into `store`: the relations when given (committed first), every request in
// order (a key named twice compiles twice against the same domain), the
// removal of the domains not named, relation synthesis, validation of the
// relations and the coverage check. Returns one handle per request, each as
// it stood right after its own compile. Throws what those steps throw; the
// store may be left partly changed: work on a copy.
std::vector<TurbidDomainHandle> compile_turbid_domain_batch(
    TurbidDomainStorage& store, const std::vector<const turbid::TurbidSamplingDebugRequest*>& requests,
    std::optional<TurbidSceneRelations> relations, const TurbidDomainSampler& sampler);

// The domains of the handles in batch order; with `once` each only where it
// first occurs (the commit then issues one buffer generation per domain),
// else as often as the batch names it.
std::vector<uint64_t> turbid_batch_domain_ids(const std::vector<TurbidDomainHandle>& handles, bool once = true);

}  // namespace tarn::backend
