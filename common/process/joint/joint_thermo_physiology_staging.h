#pragma once
// The whole joint thermo-physiology solve of one request, without touching
// the scene: radiation stages and element sweeps alternate until
// temperatures, energy balance and physiology agree (or the iteration limit
// is reached), every run ending with an evaluating pass so that the values
// belong together. A converged solve also stages new static-physiology
// turbid states, published into a copy of the scene's state store, which the
// commit installs.

#include <atomic>
#include <cstdint>
#include <functional>

#include "common/process/joint/joint_radiation_stage.h"
#include "common/process/joint/staged_joint_thermo_physiology.h"
#include "common/process/joint_thermo_physiology_request.h"
#include "common/turbid/turbid_state_storage.h"

namespace tarn::backend {

// The coupling loop of a staging: fills the staged state (without its
// identity) and the publication its last radiation pass read.
using JointCouplingSolve = std::function<void(const JointRadiationScene&, const OwnedJointThermoPhysiologyRequest&,
                                              StagedJointThermoPhysiology&)>;

// The host's coupling loop (what the staging runs without a solve): the
// radiation stage, then the element sweep, per pass.
void solve_joint_coupling_on_host(const JointRadiationScene& radiation, const OwnedJointThermoPhysiologyRequest& request,
                                  StagedJointThermoPhysiology& staged);

// What the staging reads of the scene, besides what its radiation stages do.
struct JointStagingScene {
    const char* process_label;  // opens the message refusing an unbuilt scene
    bool built = false;
    const TurbidStateStorage& turbid_states;
    const JointRadiationScene& radiation;
    JointCouplingSolve solve = {};  // empty: the host's passes
    // The backend's own refusals of a request, after the scene checks and
    // before any work; empty: none.
    std::function<void(const OwnedJointThermoPhysiologyRequest&)> admit = {};
    // Opens the refusal of a turbid domain without a current radiation state.
    const char* turbid_state_label = "joint Turbid state";
};

// A joint state identifier space, from `first`; drawing 0 or all ones is a
// std::overflow_error (the space is spent, never wrapped).
class JointStateIdCounter {
public:
    explicit JointStateIdCounter(uint64_t first = 1) noexcept : next_(first) {}
    uint64_t next();

private:
    std::atomic<uint64_t> next_;
};

// The next joint state identifier of this process, from 1.
uint64_t next_joint_state_id();

// Throws the request's std::invalid_argument, std::runtime_error for an
// unbuilt scene, the backend's refusals, std::invalid_argument when a named turbid domain lacks a
// current radiation state (all before any work), and the errors of the
// radiation stage and of the turbid store.
StagedJointThermoPhysiology stage_joint_thermo_physiology(const JointStagingScene& scene,
                                                          const OwnedJointThermoPhysiologyRequest& request);

}  // namespace tarn::backend
