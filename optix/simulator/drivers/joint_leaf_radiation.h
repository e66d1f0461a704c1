#pragma once
// The radiation pass of the joint thermo-physiology solve over mesh and
// terrain elements as the host stage traces it: the leaf transport launch
// from every primitive's centroid (common/process/joint/
// joint_radiation_stage.h) under the request's sky longwave, reading the
// thermal sources the solve published on the device in place of the
// scene's own (which stay untouched).

#include "common/process/joint/joint_radiation_stage.h"
#include "optix/kernels/joint/joint_device_solve.h"

namespace tarn::optix {

class Simulator;
class SceneManager;

// The simulator, the scene and `pass` must outlive the returned pass; its
// result arrays belong to the simulator until its next leaf transport run.
JointDeviceRadiation joint_leaf_radiation(Simulator& simulator, SceneManager& scene,
                                          const backend::JointMeshLongwaveRequest& pass);

}  // namespace tarn::optix
