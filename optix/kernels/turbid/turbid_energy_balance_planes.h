#pragma once
// Where an energy-balance sample's result goes in the resident state planes
// (turbid_state_layout.h): the absorbed longwave, both branches'
// temperatures and fluxes, and the sample's status word.

#include <cstdint>

#include "common/turbid/processes/turbid_energy_balance_sample.h"
#include "common/turbid/turbid_state_fields.h"
#include "optix/kernels/turbid/turbid_state_layout.h"

namespace tarn::optix::kernels {

TARN_HOST_DEVICE inline void store_turbid_energy_balance_result(float* state, uint32_t* status, uint64_t n, uint64_t i,
                                                                const backend::TurbidEnergyBalanceSampleResult& s) {
    using F = backend::TurbidStateField;
    const auto put = [&](F f, float sunlit, float shaded) {
        turbid_plane(state, turbid_sunlit_plane(static_cast<uint32_t>(f)), n, i) = sunlit;
        turbid_plane(state, turbid_shaded_plane(static_cast<uint32_t>(f)), n, i) = shaded;
    };
    put(F::kAbsorbedLwTop, s.absorbed_longwave, s.absorbed_longwave);
    put(F::kTemperature, s.temperature_sunlit, s.temperature_shaded);
    put(F::kSensibleHeat, s.sensible_heat_sunlit, s.sensible_heat_shaded);
    put(F::kLatentHeat, s.latent_heat_sunlit, s.latent_heat_shaded);
    put(F::kEmittedLongwave, s.emitted_longwave_sunlit, s.emitted_longwave_shaded);
    status[i] = s.converged != 0 ? kTurbidConverged : 0u;
}

}  // namespace tarn::optix::kernels
