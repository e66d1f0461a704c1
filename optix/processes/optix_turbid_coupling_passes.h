#pragma once
// The turbid energy balance's passes on an OptiX scene with the samples kept
// on the device between them: the owners' emission into the instances'
// sources, the longwave transport over the domain's resident samples, the
// element kernels and the fold of a solving pass, two words read back per
// pass. The last pass writes the new state into arrays staged for the
// commit, which installs them as they are.

#include <memory>

#include "common/turbid/processes/turbid_process_backend.h"

namespace tarn::optix {

class SceneManager;
class Simulator;

// The source state's device arrays are required: without them a
// std::runtime_error "OptiX Turbid energy balance requires resident source
// device buffers. No fallback was performed.". A failed device step is
// "OptiX resident Turbid radiation: <step> failed: <text>" (allocations
// "energy-balance state alloc", "EB T sunlit", "EB longwave", ...), with
// what was made released.
std::unique_ptr<backend::TurbidCouplingPasses> start_turbid_coupling_optix(SceneManager& scene, Simulator& simulator,
                                                                           backend::TurbidEnergyBalanceCoupling& c);

}  // namespace tarn::optix
