/*
 * Moves a staged state store into the scene and counts the commit, after a named failure check
 * that precedes any change.
 */
#include "embree/turbid/turbid_process_commit.h"

#include <utility>

#include "embree/embree_scene_manager.h"

namespace tarn::embree {

void commit_turbid_process_states(EmbreeSceneManager& scene, backend::TurbidStateStorage&& states) {
    scene.fail_turbid_commit_if("state_packaging");
    scene.commit_turbid_states(std::move(states));
    ++scene.turbid_state_counters().aggregate_download_count;
}

}  // namespace tarn::embree
