#pragma once
// The radiation pass of the joint thermo-physiology solve over mesh and
// terrain elements: the single-band energy-balance launch in the longwave
// band, two-sided, under the request's sky longwave alone, reading the
// thermal sources the solve published on the device in place of the
// scene's own (which stay untouched).

#include "common/process/joint_thermo_physiology_request.h"
#include "optix/kernels/joint/joint_device_solve.h"

namespace tarn::optix {

class Simulator;
class SceneManager;

// The simulator and the scene must outlive the returned pass; its result
// arrays belong to the simulator until its next energy-balance run.
JointDeviceRadiation joint_energy_balance_radiation(Simulator& simulator, SceneManager& scene,
                                                    const backend::OwnedJointThermoPhysiologyRequest& request);

}  // namespace tarn::optix
