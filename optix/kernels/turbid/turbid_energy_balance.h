#pragma once
// The device steps of the turbid energy balance's passes: the instance
// sources of the owners' emission, and over the per-sample arrays the
// passes keep on the device, the absorbed longwave, the processor's sample
// solves (turbid_energy_balance_sample.h), the pass's fold and the final
// state. State layout: turbid_state_layout.h. Each call runs to completion
// on the legacy default stream; failures throw "CUDA Turbid energy balance:
// <step> failed: <text>" with the temporaries released.

#include <cstdint>
#include <vector>

#include "common/turbid/processes/turbid_energy_balance_sample.h"
#include "common/turbid/processes/turbid_process_backend.h"

namespace tarn::backend {

// Each owner's leaf-area mean emission (weights plane 31, p_sun plane 0 of
// `state`) into slot instance[o] of `source`, of `instance_count` slots. As
// on the processor, an index outside the slots writes nothing and of owners
// sharing a slot the last one's value stays; other slots keep theirs.
void reduce_energy_source_optix(uint64_t state, uint64_t temperature_sunlit, uint64_t temperature_shaded,
                                uint64_t owner_offsets, uint32_t n_samples,
                                const std::vector<TurbidEnergyBalanceOwnerParameters>& owners,
                                const std::vector<int32_t>& instance, uint64_t source, uint32_t instance_count);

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

// `kernel` over the device arrays: the solving pass's sample solves, or the
// closing pass's.
void run_turbid_coupling_device_optix(const TurbidCouplingDeviceArrays& a, TurbidCouplingKernel kernel,
                                      const TurbidEnergyBalanceSettings& settings);
// Each sample's absorbed longwave from the transport's face totals (n each).
void gather_turbid_coupling_longwave_optix(const TurbidCouplingDeviceArrays& a, const float* top,
                                           const float* bottom);
// A solving pass's outcome as the host passes find it: every sample
// converged, and the largest change by the processor's rule
// (pass_maximum.h). Two words read back.
TurbidCouplingOutcome fold_turbid_coupling_optix(const TurbidCouplingDeviceArrays& a);
// The final state in the resident layout (turbid_state_layout.h), as the
// host assembly makes it: p_sun, the shortwave fields and the weight from
// `source`, the temperatures, absorbed longwave and fluxes of the results,
// every other plane 0 (`state` cleared by the caller), flags 3 where a
// sample converged.
void store_turbid_coupling_state_optix(const TurbidCouplingDeviceArrays& a, const float* source, float* state,
                                       uint32_t* status);

}  // namespace tarn::backend
