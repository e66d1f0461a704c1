#pragma once
// One element of the physiology solver: the Jmax leaf model at the summed
// absorbed PAR and, when asked, the leaf temperature that closes the leaf's
// energy budget with the leaf model evaluated inside the iteration. Reads the
// element's values from a validated request view; pure, so elements may run on
// any number of threads (or device lanes) at once.

#include <cstdint>

#include "common/physiology/device_math.h"
#include "common/physiology/leaf_energy_balance.h"
#include "common/physiology/leaf_jmax_model.h"
#include "common/physiology/physiology_energy_balance.h"
#include "common/process/physiology_request_view.h"

namespace tarn::physiology {

struct PhysiologyElementResult {
    float an;
    float gs;
    float ci;
    float phi_f;
    uint8_t converged;
    // Energy balance only.
    float temperature;
    float net_radiation;
    float sensible_heat;
    float latent_heat;
};

// The leaf model's inputs for element i at its own temperature. The model
// runs at standard pressure and oxygen; the request's pressure is for the
// energy budget.
TARN_HOST_DEVICE inline LeafInputs physiology_leaf_inputs(const backend::PhysiologyRequestView& v, uint64_t i) {
    const uint64_t bands = static_cast<uint64_t>(v.n_bands);
    float apar = 0.0f;
    for (uint64_t b = 0; b < bands; ++b) apar += v.apar.data[i * bands + b];
    LeafInputs in;
    in.apar = apar;
    in.temperature = v.temperature.data[i];
    in.co2 = v.co2.data[i];
    in.relative_humidity = v.relative_humidity.data[i];
    in.vcmax25 = v.vcmax25.data[i];
    in.jmax25 = v.jmax25.data[i];
    in.rd25 = v.rd25.data[i];
    in.ball_berry_slope = v.ball_berry_slope.data[i];
    in.ball_berry_intercept = v.ball_berry_intercept.data[i];
    in.quantum_yield = v.quantum_yield.data[i];
    in.max_iterations = v.max_iterations;
    in.tolerance = v.tolerance;
    in.formulation = static_cast<uint8_t>(LeafFormulation::jmax);
    in.pressure = 101325.0f;
    in.oxygen = 209.0f;
    in.vapor_pressure = 0.0f;
    return in;
}

TARN_HOST_DEVICE inline PhysiologyEnergyInputs physiology_energy_inputs(const backend::PhysiologyRequestView& v,
                                                                        uint64_t i) {
    return {v.absorbed_shortwave.data[i], v.absorbed_longwave.data[i], v.air_temperature.data[i],
            v.vapor_pressure.data[i],     v.pressure.data[i],          v.wind.data[i],
            v.emissivity.data[i],         v.sidedness.data[i],         v.leaf_width.data[i],
            v.stomata_sides.data[i]};
}

TARN_HOST_DEVICE inline PhysiologyElementResult solve_physiology_element(const backend::PhysiologyRequestView& v,
                                                                         uint64_t i) {
    const LeafInputs in = physiology_leaf_inputs(v, i);
    if (!v.dynamic_energy_balance) {
        const LeafPhysiologyOutputs leaf = solve_leaf_jmax(in);
        return {leaf.an, leaf.gs, leaf.ci, leaf.phi_f, leaf.converged, 0.0f, 0.0f, 0.0f, 0.0f};
    }
    const EnergyInputs energy = physiology_energy_inputs(v, i);
    const LeafEnergyResult e = v.solve_temperature ? solve_leaf_energy(in, energy) : evaluate_leaf_energy(in, energy);
    return {e.leaf.an,
            e.leaf.gs,
            e.leaf.ci,
            e.leaf.phi_f,
            static_cast<uint8_t>(e.leaf.converged != 0 ? 1 : 0),
            e.temperature,
            e.net_radiation,
            e.sensible_heat,
            e.latent_heat};
}

}  // namespace tarn::physiology
