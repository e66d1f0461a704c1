#pragma once
// The energy budget of one scene surface (an element of the energy-balance
// process): absorbed radiation against emission, a linear sensible-heat term,
// a latent-heat term linear in the vapour-pressure deficit and a ground heat
// flux (fixed, plus a share of the net radiation), solved for the surface
// temperature by a bounded Newton iteration.
// Float32 in the order written, so that every backend gets the same bits.

#include <stdint.h>

#include "common/physiology/device_math.h"
#include "common/physiology/leaf_temperature_step.h"
#include "common/physiology/physiology_energy_balance.h"

namespace tarn::physiology {

inline constexpr float kSurfaceNewtonMaxStep = 20.0f;  // K

struct SurfaceEnergyInputs {
    float absorbed;  // shortwave plus longwave, W m-2
    float emissivity;
    float sidedness;
    float sensible_derivative;  // W m-2 K-1 of surface-minus-air temperature
    float latent_coefficient;   // W m-2 Pa-1 of vapour-pressure difference
    float ground_heat;          // W m-2, subtracted
    float air_temperature;      // K
    float vapor_pressure;       // Pa, ambient
    // The share of the net radiation that goes into the ground besides ground_heat.
    float ground_heat_fraction = 0.0f;
};

struct SurfaceEnergyElement {
    float temperature;
    float net_radiation;
    float sensible_heat;
    float latent_heat;
    float emitted_longwave;
    uint8_t converged;
};

struct SurfaceNewtonSettings {
    bool solve;  // false: evaluate at the given temperature
    int32_t max_iterations;
    float tolerance;  // K
};

// Emitted longwave of a surface at temperature t, W m-2.
TARN_HOST_DEVICE inline float surface_emission(float emissivity, float sidedness, float t) {
    return emissivity * sidedness * energy_constants::kStefanBoltzmann * (t * t) * (t * t);
}

// An inactive element keeps its temperature and reports nothing of its own.
TARN_HOST_DEVICE inline SurfaceEnergyElement surface_energy_element(bool active, float temperature,
                                                                    const SurfaceEnergyInputs& e,
                                                                    const SurfaceNewtonSettings& newton) {
    using energy_constants::kStefanBoltzmann;
    if (!active) return {temperature, 0.0f, 0.0f, 0.0f, 0.0f, 0};
    float t = temperature;
    uint8_t converged = 0;
    if (newton.solve) {
        for (int32_t k = 0; k < newton.max_iterations; ++k) {
            const float es = leaf_saturation_vapor_pressure(t);
            const float x = t - 273.15f;
            const float net_radiation = e.absorbed - surface_emission(e.emissivity, e.sidedness, t);
            const float residual = net_radiation - (t - e.air_temperature) * e.sensible_derivative -
                                   (es - e.vapor_pressure) * e.latent_coefficient -
                                   (e.ground_heat_fraction * net_radiation + e.ground_heat);
            const float derivative =
                -(4.0f * e.sidedness * e.emissivity * kStefanBoltzmann * t * t * t) * (1.0f - e.ground_heat_fraction) -
                e.sensible_derivative - (17.27f * es * 237.3f / ((x + 237.3f) * (x + 237.3f))) * e.latent_coefficient;
            const LeafTemperatureStep step =
                leaf_temperature_newton_step(t, residual, derivative, newton.tolerance, kSurfaceNewtonMaxStep);
            t = step.next;
            if (step.converged) {
                converged = 1;
                break;
            }
        }
    }
    const float emitted = surface_emission(e.emissivity, e.sidedness, t);
    return {t,
            e.absorbed - emitted,
            (t - e.air_temperature) * e.sensible_derivative,
            (leaf_saturation_vapor_pressure(t) - e.vapor_pressure) * e.latent_coefficient,
            emitted,
            converged};
}

}  // namespace tarn::physiology
