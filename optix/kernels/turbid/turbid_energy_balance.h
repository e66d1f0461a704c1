#pragma once
// The device steps of one pass of the turbid energy balance: the absorbed
// longwave per sample, the per-sample branch solves (the processor's rule),
// the instance sources of the owners' emission, and the convergence of the
// pass. State layout: turbid_state_layout.h. Each call runs to completion on
// the legacy default stream; failures throw "CUDA Turbid energy balance:
// <step> failed: <text>" with the temporaries released.

#include <cstdint>
#include <vector>

#include "common/turbid/processes/turbid_energy_balance_sample.h"

namespace tarn::backend {

struct TurbidEnergyBalanceSolveDevice {
    uint64_t state_in = 0, owner_offsets = 0, absorbed_longwave = 0;
    // Outputs; the temperatures are also the current iterate read first.
    uint64_t state_out = 0, temperature_sunlit = 0, temperature_shaded = 0, change = 0, status = 0;
};

// One thread per sample: the shortwave of planes 3 and 18 with the absorbed
// longwave, solved from the current temperatures. Planes 0-4, 6, 15, 16-19,
// 21, 30 and 31 are carried over, 5 and 20 get the absorbed longwave, 7 and
// 22 the temperatures, 12-14 and 27-29 the fluxes (0 for an inactive
// owner); status 3 when the sample converged, else 0. Throws
// std::invalid_argument for null addresses, zero counts or an owner list of
// another length.
void solve_energy_balance_samples_optix(const TurbidEnergyBalanceSolveDevice& device, uint32_t n_samples,
                                        const std::vector<TurbidEnergyBalanceOwnerParameters>& owners,
                                        const TurbidEnergyBalanceSettings& settings);

// absorbed[s] = the owner's emissivity of top[s] + bottom[s].
void combine_turbid_longwave_optix(uint64_t top, uint64_t bottom, uint64_t owner_offsets, uint64_t absorbed,
                                   uint32_t n_samples, const std::vector<TurbidEnergyBalanceOwnerParameters>& owners);

// Each owner's leaf-area mean emission (weights plane 31, p_sun plane 0 of
// `state`) into slot instance[o] of `source`, of `instance_count` slots. As
// on the processor, an index outside the slots writes nothing and of owners
// sharing a slot the last one's value stays; other slots keep theirs.
void reduce_energy_source_optix(uint64_t state, uint64_t temperature_sunlit, uint64_t temperature_shaded,
                                uint64_t owner_offsets, uint32_t n_samples,
                                const std::vector<TurbidEnergyBalanceOwnerParameters>& owners,
                                const std::vector<int32_t>& instance, uint64_t source, uint32_t instance_count);

// The largest change and whether every sample of an active owner has status
// 3; samples of inactive owners are ignored.
struct TurbidEnergyBalancePassStatus {
    float max_change = 0.0f;
    bool all_converged = true;
};
TurbidEnergyBalancePassStatus reduce_energy_status_optix(uint64_t change, uint64_t status, uint64_t owner_offsets,
                                                         uint32_t n_samples,
                                                         const std::vector<TurbidEnergyBalanceOwnerParameters>& owners);

}  // namespace tarn::backend
