/*
 * Hands a finished state store to the scene, with or without device buffers, and raises the
 * download counter last, so a throwing commit is not counted.
 */
#include "common/turbid/processes/turbid_process_commit.h"

#include <utility>

#include "common/scene/host_scene.h"

namespace tarn::backend {

void commit_turbid_process_states(HostScene& scene, TurbidStateStorage&& states) {
    scene.fail_turbid_commit_if("state_packaging");
    scene.commit_turbid_states(std::move(states));
    ++scene.turbid_state_counters().aggregate_download_count;
}

void commit_turbid_process_states(HostScene& scene, TurbidStateStorage&& states, TurbidStagedDeviceState&& device) {
    // Moved before the failure check, so the caller's object is given up even when that check
    // throws.
    TurbidStagedDeviceState staged = std::move(device);
    scene.fail_turbid_commit_if("state_packaging");
    scene.commit_turbid_states(std::move(states), std::move(staged));
    ++scene.turbid_state_counters().aggregate_download_count;
}

}  // namespace tarn::backend
