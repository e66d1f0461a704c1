#pragma once
// Installs a working copy of the field store into a scene, and the
// per-field report of what the scene keeps resident.

#include <cstdint>
#include <vector>

#include "common/turbid/turbid_scene_residency.h"

namespace tarn::backend {

// A builder's working copy of the scene's field store with the token of the
// field it built; the scene is unchanged until the copy is committed.
struct TurbidFieldStage {
    TurbidFieldStorage fields;
    TurbidFieldToken token;
};

// A copy of the scene's field store with the state's field built into it
// (TurbidFieldStorage::build_field against the scene's domains and states).
TurbidFieldStage stage_turbid_field(const TurbidSceneResidency& scene, const turbid::TurbidStateToken& state,
                                    const TurbidFieldChannels& channels, uint64_t memory_budget);

// Every field the candidate shares with the scene is resolved on both
// sides, then the "field_table_stage", "field_table_replace" and
// "field_removal" checkpoints run; only then is the candidate installed
// (left empty) and the field counters advanced: the generation count by the
// fields that are new or at another revision, the commit count by one. A
// failure changes nothing. A scene whose hook assembles fields on its device
// commits through commit_device_turbid_fields instead, over its
// `instance_count` instances.
void commit_turbid_fields(TurbidSceneResidency& scene, TurbidFieldStorage&& candidate, uint64_t instance_count = 0);

// The topology name a field built for this scene starts with when the
// scene's device assembles it; null when the host does.
const char* pending_turbid_field_topology(const TurbidSceneResidency& scene) noexcept;

struct TurbidFieldBufferDiagnostics {
    uint64_t field_id = 0;
    uint64_t domain_id = 0;
    uint64_t field_revision = 0;
    uint64_t buffer_generation_id = 0;  // the revision where a host field is its own buffer
};

// One entry per stored field in ascending field_id order, each field's own
// token resolved first: one stale field fails the whole report. With device
// buffers, one entry per field that has them, each field resolved alike.
std::vector<TurbidFieldBufferDiagnostics> turbid_field_buffer_diagnostics(const TurbidSceneResidency& scene);

}  // namespace tarn::backend
