/*
 * Builds a report of a scene's stored states in ascending id order, with the scene's counters and
 * catalog totals. Each state is resolved before its record is added, so one that fails throws and
 * no partial report is returned.
 */
#include "common/turbid/turbid_state_residency.h"

#include "common/turbid/turbid_sorted_keys.h"

namespace tarn::backend {

TurbidStateResidencyDiagnostics turbid_state_residency_diagnostics(const TurbidSceneResidency& scene) {
    TurbidStateResidencyDiagnostics report;
    report.counters = scene.state_counters;
    report.catalog_snapshot_hash = scene.catalog.snapshot_hash();
    report.catalog_resource_count = scene.catalog.entries().size();
    const std::vector<uint64_t> ids = sorted_keys(scene.states.states);
    report.states.reserve(ids.size());
    for (const uint64_t id : ids) {
        const OwnedTurbidState& state = scene.states.states.at(id);
        // Called only for the exception it throws; the result is not needed.
        scene.states.resolve(state.token, scene.domains);
        const uint64_t revision = state.token.state_revision;
        const auto held = scene.state_buffers.find(id);
        const uint64_t generation = held != scene.state_buffers.end() ? held->second.buffer_generation_id : revision;
        report.states.push_back({id, state.domain_id, revision, generation});
    }
    return report;
}

}  // namespace tarn::backend
