#pragma once
// What a joint thermo-physiology solve stages for the commit: the state, the
// thermal sources it publishes and, when it converged with turbid owners, the
// scene's turbid state store with the new states. Plain data, so validation
// and its test faults work on it whatever traced the solve.

#include <cstdint>
#include <vector>

#include "common/process/joint_thermo_physiology_state.h"
#include "common/turbid/turbid_staged_device_state.h"
#include "common/turbid/turbid_state_storage.h"
#include "common/turbid/turbid_state_token.h"

namespace tarn::backend {

// A domain's static-physiology planes and convergence flags as a backend's
// device assembled them from its radiation state by the staging's rule
// (common/turbid/turbid_state_packing.h layout).
struct JointAssembledTurbidState {
    uint64_t domain = 0;
    std::vector<float> planes;
    std::vector<uint32_t> flags;
    // The device arrays the values above were read from, where the backend
    // keeps them for the commit to install as they are (else empty).
    TurbidStagedDeviceState device;
};

struct StagedJointThermoPhysiology {
    JointThermoPhysiologyState state;
    JointThermalSourcePublication publication;
    // A copy of the scene's store with the new turbid states when the solve
    // converged and the request has turbid owners; otherwise empty.
    TurbidStateStorage storage;
    // The first turbid state published; state_id 0 when none was.
    turbid::TurbidStateToken turbid_token;
    // Filled by a backend's solve; the staging takes these values in place
    // of its own for the domains they name.
    std::vector<JointAssembledTurbidState> assembled;
};

}  // namespace tarn::backend
