#pragma once
// The host copies of a turbid leaf radiative transfer run's device results
// (the results still belong to the simulator).

#include "common/results/turbid_leaf_rrt_result.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {

// Throws std::runtime_error for a failed copy ("download tvl ...").
backend::TurbidLeafRRTResult download_turbid_leaf_rrt(const Simulator::LeafRRTDeviceResults& results);

}  // namespace tarn::optix
