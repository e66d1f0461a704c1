/*
 * Prepares a physiology solve in one step: the constructor fills the columns and then points the
 * request view at them, so a test can pass view straight to a solver. The same type serves
 * leaf-only and energy-balance solves, chosen by one flag. Values may be edited in place
 * afterwards, but a column that changes size has to be bound to the view again.
 */
#pragma once
// A physiology solver request of n leaves under daylight, every column owned
// here; the energy-balance columns are filled only in energy mode.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/process/physiology_request_view.h"
#include "dynamic_photosynthesis_request_fixture.h"

namespace tarn::test {

// n leaves under daylight, each column owned here; energy mode when asked.
struct PhysiologyRequest {
    // These columns are filled in both modes, with one entry per leaf except apar, which has one
    // per leaf and band.
    std::vector<float> apar, temperature, co2, rh, vpd, pressure, wind, vcmax, jmax, rd, slope, intercept, yield;
    std::vector<float> shortwave, longwave, air, vapor, emissivity, sidedness, width, sides;
    backend::PhysiologyRequestView view;

    // Expects n and bands not to be negative, since both end up in unsigned sizes.
    PhysiologyRequest(int32_t n, int32_t bands, bool energy) {
        const auto k = static_cast<std::size_t>(n);
        // Three leaves in two bands give 6 entries, all of the same value.
        apar.assign(k * bands, 300.0f);
        temperature.assign(k, 298.0f);
        co2.assign(k, 400.0f);
        rh.assign(k, 0.6f);
        vpd.assign(k, 1000.0f);
        pressure.assign(k, 101325.0f);
        wind.assign(k, 1.5f);
        vcmax.assign(k, 60.0f);
        jmax.assign(k, 120.0f);
        rd.assign(k, 1.2f);
        slope.assign(k, 9.0f);
        intercept.assign(k, 0.01f);
        yield.assign(k, 0.03f);
        // Without energy mode these columns are emptied and reach the view with size 0; with it,
        // the zeros are replaced just below.
        for (auto* c : {&shortwave, &longwave, &air, &vapor, &emissivity, &sidedness, &width, &sides})
            c->assign(energy ? k : 0, 0.0f);
        if (energy) {
            shortwave.assign(k, 400.0f);
            longwave.assign(k, 350.0f);
            air.assign(k, 298.0f);
            vapor.assign(k, 1500.0f);
            emissivity.assign(k, 0.97f);
            sidedness.assign(k, 2.0f);
            width.assign(k, 0.05f);
            sides.assign(k, 1.0f);
        }
        // Binding waits until every column has its final size, because assign can move a vector's
        // storage.
        backend::PhysiologyRequestView& v = view;
        v.n_elements = n;
        v.n_bands = bands;
        v.apar = buffer_of(apar);
        v.temperature = buffer_of(temperature);
        v.co2 = buffer_of(co2);
        v.relative_humidity = buffer_of(rh);
        v.vpd = buffer_of(vpd);
        v.pressure = buffer_of(pressure);
        v.wind = buffer_of(wind);
        v.vcmax25 = buffer_of(vcmax);
        v.jmax25 = buffer_of(jmax);
        v.rd25 = buffer_of(rd);
        v.ball_berry_slope = buffer_of(slope);
        v.ball_berry_intercept = buffer_of(intercept);
        v.quantum_yield = buffer_of(yield);
        // One argument drives both flags, so an energy request here also solves for the
        // temperature.
        v.dynamic_energy_balance = energy;
        v.solve_temperature = energy;
        // On by default; a test of the bare result switches it off in the view between two solves.
        v.return_outputs = true;
        v.absorbed_shortwave = buffer_of(shortwave);
        v.absorbed_longwave = buffer_of(longwave);
        v.air_temperature = buffer_of(air);
        v.vapor_pressure = buffer_of(vapor);
        v.emissivity = buffer_of(emissivity);
        v.sidedness = buffer_of(sidedness);
        v.leaf_width = buffer_of(width);
        v.stomata_sides = buffer_of(sides);
        v.max_iterations = 50;
        v.tolerance = 1e-3f;
    }
};

}  // namespace tarn::test
