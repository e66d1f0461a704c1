/*
 * Builds the input of an energy-balance solve in two steps: the constructor fills one vector per
 * input column, and view() describes those vectors, with fixed weather and solver settings, in a
 * request view. A test may change a column between the two steps. The view is made from the
 * vectors' addresses and sizes, so the fixture has to outlive it and a resized column needs a new
 * view.
 */
#pragma once
// An energy-balance request of n two-sided surfaces whose arrays are owned
// here: temperatures spread over 285 to 310 K, sensible, latent and ground
// heat, the shortwave rendered from a slanted sun and a sky unless a caller
// gives it per face.

#include <cstdint>
#include <vector>

#include "common/process/energy_balance_process_request_view.h"

namespace tarn::test {

struct EnergyBalanceRequestFixture {
    std::vector<uint8_t> active;
    std::vector<float> initial, emissivity, sidedness, sensible, latent, ground, albedo;
    std::vector<float> shortwave_top, shortwave_bottom;  // used when given

    explicit EnergyBalanceRequestFixture(int32_t n)
        : active(n, 1),
          initial(n),
          emissivity(n, 0.95f),
          sidedness(n, 2.0f),
          sensible(n, 8.0f),
          latent(n, 0.02f),
          ground(n, 5.0f),
          albedo(n, 0.2f) {
        // The start temperatures repeat every six surfaces: surface 5 starts at 310 K, surface 6
        // at 285 K again.
        for (int32_t i = 0; i < n; ++i) initial[i] = 285.0f + 5.0f * static_cast<float>(i % 6);
    }

    backend::EnergyBalanceProcessRequestView view() const {
        backend::EnergyBalanceProcessRequestView v;
        // The count comes from active alone, so the other filled columns have to keep its length.
        v.n_elements = static_cast<int32_t>(active.size());
        v.active = {active.data(), active.size()};
        // Each row pairs a view member with the vector that feeds it; a column without a row here
        // never reaches the view.
        const std::pair<backend::RequestBuffer<float> backend::EnergyBalanceProcessRequestView::*,
                        const std::vector<float>*>
            columns[] = {{&backend::EnergyBalanceProcessRequestView::initial_temperature, &initial},
                         {&backend::EnergyBalanceProcessRequestView::emissivity, &emissivity},
                         {&backend::EnergyBalanceProcessRequestView::sidedness, &sidedness},
                         {&backend::EnergyBalanceProcessRequestView::sensible_derivative, &sensible},
                         {&backend::EnergyBalanceProcessRequestView::latent_coefficient, &latent},
                         {&backend::EnergyBalanceProcessRequestView::ground_heat, &ground},
                         {&backend::EnergyBalanceProcessRequestView::sw_albedo, &albedo},
                         {&backend::EnergyBalanceProcessRequestView::absorbed_shortwave_top, &shortwave_top},
                         {&backend::EnergyBalanceProcessRequestView::absorbed_shortwave_bottom, &shortwave_bottom}};
        for (const auto& [field, values] : columns) v.*field = {values->data(), values->size()};
        // Only the upper face is tested, so a caller giving shortwave fills both vectors.
        v.precomputed_shortwave = !shortwave_top.empty();
        v.air_temperature = 293.0f;
        v.vapor_pressure = 1200.0f;
        v.sky_lw_radiance = 90.0f;
        v.sw_direct = 700.0f;
        v.sw_diffuse_radiance = 30.0f;
        v.sun_dir_x = 0.4f;
        v.sun_dir_z = 0.9f;
        v.n_samples = 32;
        v.max_iterations = 30;
        v.convergence_tolerance = 1e-3f;
        v.damping = 0.8f;
        v.newton_max_iterations = 30;
        v.newton_tolerance = 1e-4f;
        return v;
    }
};

}  // namespace tarn::test
