#pragma once
// The radiation pass of the joint thermo-physiology solve as the host stage
// traces it: the leaf transport launch
// from every primitive's centroid (common/process/joint/
// joint_radiation_stage.h) under the request's sky longwave, reading the
// thermal sources the solve published on the device in place of the
// scene's own (which stay untouched), then one launch over the resident
// samples of each turbid domain of the request.

#include <cstdint>
#include <vector>

#include "common/process/joint/joint_radiation_stage.h"
#include "optix/kernels/joint/joint_device_solve.h"

namespace tarn::optix {

class Simulator;
class SceneManager;

// A turbid domain of the request and its pass's owners.
struct JointLeafDomain {
    uint64_t id = 0;
    const backend::JointDomainLongwaveRequest* pass = nullptr;
};

// The domains' launches follow the primitives' (whose results are kept aside
// first) in the given order; all read the owners' instance radiance and
// emissivity the solve published. The element solve sees the domains'
// samples one after the other: their samples, per-owner offsets and incident
// longwave concatenated in that order, so a turbid owner is numbered after
// every owner of the domains before its own. The simulator, the scene, `pass`
// and each domain's pass must outlive the returned pass.
JointDeviceRadiation joint_leaf_radiation(Simulator& simulator, SceneManager& scene,
                                          const backend::JointMeshLongwaveRequest& pass,
                                          std::vector<JointLeafDomain> domains = {});

}  // namespace tarn::optix
