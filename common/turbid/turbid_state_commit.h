#pragma once
// Installs a working copy of the state store into a scene, with the catalog
// and the field store that derive from the states.

#include "common/turbid/turbid_scene_residency.h"

namespace tarn::backend {

// Every step that can fail runs first: the new catalog, the count of new or
// revised states (each checked against the scene's domains), the pruned copy
// of the field store and the "derived_prune_stage" checkpoint. Then moves
// that cannot fail install `next` (left empty), the catalog and the pruned
// fields, and advance the state counters. A failure changes nothing.
void commit_turbid_states(TurbidSceneResidency& scene, TurbidStateStorage&& next);

}  // namespace tarn::backend
