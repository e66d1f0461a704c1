#pragma once
// The turbid process commit over this module's scene: the host scene's
// (common/turbid/processes/turbid_process_commit.h).

#include "common/turbid/processes/turbid_process_commit.h"

namespace tarn::embree {

using backend::commit_turbid_process_states;

}  // namespace tarn::embree
