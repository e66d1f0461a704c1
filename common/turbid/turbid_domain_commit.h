#pragma once
// Installs a working copy of the domain store into a scene: the residency
// records of its domains, and the states, fields and catalog that still match
// them.

#include <cstdint>
#include <vector>

#include "common/turbid/turbid_scene_residency.h"

namespace tarn::backend {

// `domain_ids` names every domain of `next` exactly once, in the order new
// buffer generations are numbered (a domain named twice: std::invalid_argument
// "duplicate TurbidDomain in atomic commit"). Every step that can fail runs first: the
// pruned copies of the state and field stores (and of the scene's state
// buffers), the catalog of the kept states, "derived_prune_stage", the
// residency records (a domain keeps its generation, and its buffers, while
// its resident revision stays; a stale identifier is the
// std::invalid_argument of TurbidDomainStorage::resident), with a hook the
// buffers of each new or changed domain ("allocation:k", "upload:k"), then
// "table_stage", "table_replace" and "removal". Then moves that cannot fail
// install it all and advance the counters, counting the buffers the
// swapped-out tables held as freed. A failure changes nothing but the
// counters of the buffers it made (allocated, uploaded and freed again).
void commit_turbid_domains(TurbidSceneResidency& scene, TurbidDomainStorage&& next,
                           const std::vector<uint64_t>& domain_ids);

TurbidResidencyDiagnostics turbid_residency_diagnostics(const TurbidSceneResidency& scene);

}  // namespace tarn::backend
