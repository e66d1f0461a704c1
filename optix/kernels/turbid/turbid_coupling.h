#pragma once
// The element kernels of the turbid energy balance's coupling passes on the
// device: the processor's sample bodies over the pass's per-sample arrays,
// uploaded, run one thread per sample and downloaded into the coupling.
// Failures throw "CUDA Turbid coupling: <step> failed: <text>" with the
// temporaries released and the coupling unchanged.

#include "common/turbid/processes/turbid_energy_balance_coupling.h"
#include "common/turbid/processes/turbid_process_backend.h"

namespace tarn::backend {

void run_turbid_coupling_optix(TurbidEnergyBalanceCoupling& coupling, TurbidCouplingKernel kernel);

}  // namespace tarn::backend
