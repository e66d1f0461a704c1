#pragma once
// One leaf's energy balance coupled with its photosynthesis: the fluxes at a
// given leaf temperature, and the temperature at which net radiation balances
// sensible and latent heat, found by a Newton iteration with the leaf model
// evaluated at every iterate. Pure float32, header-only, no throws and no
// allocation, so that every backend compiles the same arithmetic.

#include <stdint.h>

#include "common/physiology/device_math.h"
#include "common/physiology/leaf_model_records.h"
#include "common/physiology/leaf_models.h"
#include "common/physiology/leaf_temperature_step.h"
#include "common/physiology/physiology_energy_balance.h"

namespace tarn::physiology {

// The leaf's radiation, air and boundary-layer inputs; the physiology
// solver's, whose resistance override the joint process uses.
using EnergyInputs = PhysiologyEnergyInputs;

struct LeafEnergyResult {
    LeafPhysiologyOutputs leaf;  // at `temperature`
    float temperature;           // K
    float net_radiation;         // W m-2
    float sensible_heat;         // W m-2
    float latent_heat;           // W m-2
};

// Everything at the temperature of `inputs`; the residual
// net_radiation - sensible_heat - latent_heat is the caller's.
TARN_HOST_DEVICE inline LeafEnergyResult evaluate_leaf_energy(LeafInputs inputs, const EnergyInputs& energy) {
    const LeafPhysiologyOutputs leaf = solve_leaf(inputs);
    const PhysiologyEnergyFluxes f = physiology_energy_fluxes(energy, inputs.temperature, leaf.gs);
    return {leaf, inputs.temperature, f.net_radiation, f.sensible_heat, f.latent_heat};
}

// Starts at the temperature of `inputs`; its max_iterations and tolerance
// serve both the leaf model and the temperature iteration. Steps are at most
// 10 K and iterates stay in [200, 350] K. Converged only when a step inside
// the range is below the tolerance and the leaf model converged there: a leaf
// whose balance lies beyond the range ends on the bound, not converged.
TARN_HOST_DEVICE inline LeafEnergyResult solve_leaf_energy(LeafInputs inputs, const EnergyInputs& energy) {
    float t = inputs.temperature;
    for (int32_t k = 0; k < inputs.max_iterations; ++k) {
        inputs.temperature = t;
        const float gs = solve_leaf(inputs).gs;
        const PhysiologyEnergyFluxes f = physiology_energy_fluxes(energy, t, gs);
        const LeafTemperatureStep step = leaf_temperature_newton_step(t, f.residual, f.derivative, inputs.tolerance);
        t = step.next;
        if (step.converged) {
            inputs.temperature = t;
            LeafEnergyResult r = evaluate_leaf_energy(inputs, energy);
            r.leaf.converged = r.leaf.converged != 0 ? 1 : 0;
            return r;
        }
    }
    inputs.temperature = t;
    LeafEnergyResult r = evaluate_leaf_energy(inputs, energy);
    r.leaf.converged = 0;
    return r;
}

}  // namespace tarn::physiology
