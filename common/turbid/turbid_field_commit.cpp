/*
 * Builds turbid fields on a copy of the scene's field store and later swaps a finished store in.
 * Staging leaves the scene untouched, so a failed build costs only the copy. The commit compares
 * the candidate with the current store while both exist, then replaces the tables and advances the
 * counters. When fields live on the device, the commit is handed over whole, and diagnostics read
 * the buffer table instead of the fields.
 */
#include "common/turbid/turbid_field_commit.h"

#include <stdexcept>
#include <utility>

#include "common/turbid/turbid_field_residency.h"
#include "common/turbid/turbid_sorted_keys.h"

namespace tarn::backend {

TurbidFieldStage stage_turbid_field(const TurbidSceneResidency& scene, const turbid::TurbidStateToken& state,
                                    const TurbidFieldChannels& channels, uint64_t memory_budget) {
    // The build writes to this copy, which already holds the scene's present fields.
    TurbidFieldStage stage{scene.fields, {}};
    stage.token = stage.fields.build_field(scene.domains, scene.states, state, channels, memory_budget, false,
                                           pending_turbid_field_topology(scene));
    return stage;
}

const char* pending_turbid_field_topology(const TurbidSceneResidency& scene) noexcept {
    // Null when the scene has no hook.
    return scene.hook != nullptr ? scene.hook->pending_field_topology() : nullptr;
}

void commit_turbid_fields(TurbidSceneResidency& scene, TurbidFieldStorage&& candidate, uint64_t instance_count) {
    if (turbid_fields_on_device(scene)) {
        commit_device_turbid_fields(scene, std::move(candidate), instance_count);
        return;
    }
    // Counts new fields and fields with another revision, not removals. From fields 1 and 2 to a
    // revised 1 and a new 3, it comes to 2.
    uint64_t changed = 0;
    for (const uint64_t field_id : sorted_keys(candidate.fields)) {
        const auto current = scene.fields.fields.find(field_id);
        if (current == scene.fields.fields.end()) {
            ++changed;
            continue;
        }
        const OwnedTurbidField& before = scene.fields.resolve(current->second.token(), scene.domains, scene.states);
        const OwnedTurbidField& after =
            candidate.resolve(candidate.fields.at(field_id).token(), scene.domains, scene.states);
        if (before.field_revision != after.field_revision) ++changed;
    }
    // Runs ahead of the swap: if one of these throws, neither tables nor counters have changed.
    for (const char* stage : {"field_table_stage", "field_table_replace", "field_removal"}) scene.fail_commit_if(stage);

    // The candidate may be the scene's own store; moving it onto itself and clearing it would lose
    // the fields. The counters below still advance.
    if (&candidate != &scene.fields) {
        scene.fields.fields = std::move(candidate.fields);
        scene.fields.field_by_domain = std::move(candidate.field_by_domain);
        candidate.fields.clear();
        candidate.field_by_domain.clear();
    }
    scene.field_counters.generation_count += changed;
    scene.field_counters.commit_count += 1;
}

std::vector<TurbidFieldBufferDiagnostics> turbid_field_buffer_diagnostics(const TurbidSceneResidency& scene) {
    std::vector<TurbidFieldBufferDiagnostics> entries;
    if (turbid_fields_on_device(scene)) {
        // Each entry is reported only for a field that still resolves.
        for (const uint64_t field_id : sorted_keys(scene.field_buffers)) {
            // Looked up first because a buffer entry may name a field the store does not hold, and
            // `at` would then report a different error.
            const auto stored = scene.fields.fields.find(field_id);
            if (stored == scene.fields.fields.end()) {
                throw std::invalid_argument(
                    "Stale TurbidField token belongs to another scene/domain/state. No fallback was performed.");
            }
            // Called for its check alone; the result is not used.
            scene.fields.resolve(stored->second.token(), scene.domains, scene.states);
            const TurbidFieldBufferEntry& e = scene.field_buffers.at(field_id);
            entries.push_back({field_id, e.domain_id, e.field_revision, e.buffer_generation_id});
        }
        return entries;
    }
    for (const uint64_t field_id : sorted_keys(scene.fields.fields)) {
        const OwnedTurbidField& field =
            scene.fields.resolve(scene.fields.fields.at(field_id).token(), scene.domains, scene.states);
        // Without a device buffer the field revision also stands in as the buffer generation.
        entries.push_back({field.field_id, field.domain_id, field.field_revision, field.field_revision});
    }
    return entries;
}

}  // namespace tarn::backend
