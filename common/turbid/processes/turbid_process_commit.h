#pragma once
// The last step of every turbid process, which makes the working copy of the
// state store the scene's.

#include "common/scene/host_scene.h"
#include "common/turbid/turbid_staged_device_state.h"
#include "common/turbid/turbid_state_storage.h"

namespace tarn::backend {

// Runs the armed "state_packaging" failure, commits `states` and then counts
// one aggregate download; a failure leaves the scene as it was.
void commit_turbid_process_states(HostScene& scene, TurbidStateStorage&& states);
// The same, the new state's entry taking the buffers its stage made on the
// device.
void commit_turbid_process_states(HostScene& scene, TurbidStateStorage&& states, TurbidStagedDeviceState&& device);

}  // namespace tarn::backend
