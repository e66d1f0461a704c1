#pragma once
// What a scene's state store holds and has done: one record per stored state
// and the store's counters and catalog.

#include <cstdint>
#include <vector>

#include "common/turbid/turbid_scene_residency.h"

namespace tarn::backend {

struct TurbidStateBufferDiagnostics {
    uint64_t state_id = 0;
    uint64_t domain_id = 0;
    uint64_t state_revision = 0;
    uint64_t buffer_generation_id = 0;
};

struct TurbidStateResidencyDiagnostics {
    std::vector<TurbidStateBufferDiagnostics> states;  // ascending state_id
    TurbidStateResidencyCounters counters;
    uint64_t catalog_snapshot_hash = 0;
    uint64_t catalog_resource_count = 0;  // entries of the catalog
};

// Every stored state is checked as its own token would be resolved (token,
// store entry, resident domain, identity); the first state that fails makes
// the whole report fail with that std::invalid_argument. A state's buffer
// generation is that of its buffers where a backend keeps them, else (host
// states keep their values in the store) its revision.
TurbidStateResidencyDiagnostics turbid_state_residency_diagnostics(const TurbidSceneResidency& scene);

}  // namespace tarn::backend
