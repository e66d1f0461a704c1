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

// The coupling's per-sample arrays where passes keep them on the device
// between them (n samples; owners indexed by owner_of).
struct TurbidCouplingDeviceArrays {
    const uint32_t* owner_of = nullptr;
    const TurbidEnergyBalanceOwnerParameters* owners = nullptr;
    const TurbidEnergyBalanceBranchFluxes* shortwave = nullptr;
    float* sunlit = nullptr;
    float* shaded = nullptr;
    TurbidEnergyBalanceSampleResult* results = nullptr;
    float* change = nullptr;
    uint32_t n = 0;
};

// `kernel` over the device arrays.
void run_turbid_coupling_device_optix(const TurbidCouplingDeviceArrays& a, TurbidCouplingKernel kernel,
                                      const TurbidEnergyBalanceSettings& settings);
// Each sample's absorbed longwave from the transport's face totals (n each).
void gather_turbid_coupling_longwave_optix(const TurbidCouplingDeviceArrays& a, const float* top,
                                           const float* bottom);
// A solving pass's outcome as the host passes find it: every sample
// converged, and the largest change (a NaN counts as none). Two words read back.
TurbidCouplingOutcome fold_turbid_coupling_optix(const TurbidCouplingDeviceArrays& a);
// The final state in the resident layout (turbid_state_layout.h), as the
// host assembly makes it: p_sun, the shortwave fields and the weight from
// `source`, the temperatures, absorbed longwave and fluxes of the results,
// every other plane 0 (`state` cleared by the caller), flags 3 where a
// sample converged.
void store_turbid_coupling_state_optix(const TurbidCouplingDeviceArrays& a, const float* source, float* state,
                                       uint32_t* status);

}  // namespace tarn::backend
