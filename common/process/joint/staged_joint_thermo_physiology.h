#pragma once
// What a joint thermo-physiology solve stages for the commit: the state, the
// thermal sources it publishes and, when it converged with turbid owners, the
// scene's turbid state store with the new states. Plain data, so validation
// and its test faults work on it whatever traced the solve.

#include "common/process/joint_thermo_physiology_state.h"
#include "common/turbid/turbid_state_storage.h"
#include "common/turbid/turbid_state_token.h"

namespace tarn::backend {

struct StagedJointThermoPhysiology {
    JointThermoPhysiologyState state;
    JointThermalSourcePublication publication;
    // A copy of the scene's store with the new turbid states when the solve
    // converged and the request has turbid owners; otherwise empty.
    TurbidStateStorage storage;
    // The first turbid state published; state_id 0 when none was.
    turbid::TurbidStateToken turbid_token;
};

}  // namespace tarn::backend
