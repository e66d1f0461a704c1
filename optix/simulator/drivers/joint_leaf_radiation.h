#pragma once
// The radiation pass of the joint thermo-physiology solve as the host stage
// traces it: the leaf transport launch
// from every primitive's centroid (common/process/joint/
// joint_radiation_stage.h) under the request's sky longwave, reading the
// thermal sources the solve published on the device in place of the
// scene's own (which stay untouched).

#include "common/process/joint/joint_radiation_stage.h"
#include "optix/kernels/joint/joint_device_solve.h"

namespace tarn::optix {

class Simulator;
class SceneManager;

// With `domain`, a second launch over the resident samples of domain
// `domain_id` follows, the primitives' results kept aside first. Both read
// the owners' instance radiance and emissivity the solve published. The
// simulator, the scene, `pass` and `domain` must outlive the returned pass;
// its sample results belong to the simulator until its next leaf transport
// run.
JointDeviceRadiation joint_leaf_radiation(Simulator& simulator, SceneManager& scene,
                                          const backend::JointMeshLongwaveRequest& pass,
                                          const backend::JointDomainLongwaveRequest* domain = nullptr,
                                          uint64_t domain_id = 0);

}  // namespace tarn::optix
