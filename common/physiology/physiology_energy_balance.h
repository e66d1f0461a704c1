#pragma once
// The leaf energy budget of the physiology solver: net radiation, sensible and
// latent heat of one leaf at a temperature, and the budget's slope for the
// Newton step. Float32, evaluated left to right as written so that every
// backend gets the same bits.

#include "common/device/reproducible_math.h"
#include "common/physiology/device_math.h"

namespace tarn::physiology {

struct PhysiologyEnergyInputs {
    float absorbed_shortwave;  // W m-2
    float absorbed_longwave;   // W m-2
    float air_temperature;     // K
    float vapor_pressure;      // Pa, ambient
    float pressure;            // Pa
    float wind;                // m s-1
    float emissivity;
    float sidedness;      // radiating sides
    float leaf_width;     // m
    float stomata_sides;  // sides with stomata
    // s m-1; above 0 it replaces the computed boundary-layer resistance, and
    // the sensible heat is then that of the whole leaf, not per side.
    float aerodynamic_resistance = 0.0f;
};

struct PhysiologyEnergyFluxes {
    float net_radiation;
    float sensible_heat;
    float latent_heat;
    float residual;    // net_radiation - sensible_heat - latent_heat
    float derivative;  // d residual / dT, stomatal and photosynthetic feedback left out
};

namespace energy_constants {
inline constexpr float kAirDensity = 1.225f;         // kg m-3
inline constexpr float kAirHeatCapacity = 1005.0f;   // J kg-1 K-1
inline constexpr float kPsychrometric = 66.0f;       // Pa K-1
inline constexpr float kStefanBoltzmann = 5.6703744e-8f;
inline constexpr float kGasConstant = 8.314f;
}  // namespace energy_constants

// Boundary-layer resistance, s m-1; calm air counts as 0.1 m s-1.
TARN_HOST_DEVICE inline float leaf_aerodynamic_resistance(float leaf_width, float wind) {
    return 200.0f * sqrtf(leaf_width / fmaxf(wind, 0.1f));
}

// Pa, Tetens form over water.
TARN_HOST_DEVICE inline float leaf_saturation_vapor_pressure(float temperature) {
    const float tc = temperature - 273.15f;
    return 610.78f * reproducible_expf(17.27f * tc / (tc + 237.3f));
}

TARN_HOST_DEVICE inline PhysiologyEnergyFluxes physiology_energy_fluxes(const PhysiologyEnergyInputs& e,
                                                                         float temperature, float gs) {
    using namespace energy_constants;
    const float t = temperature;
    const float tc = t - 273.15f;
    const bool given = e.aerodynamic_resistance > 0.0f;
    const float ra = given ? e.aerodynamic_resistance : leaf_aerodynamic_resistance(e.leaf_width, e.wind);
    const float sensible_factor = given ? kAirDensity * kAirHeatCapacity : e.sidedness * kAirDensity * kAirHeatCapacity;
    const float es = leaf_saturation_vapor_pressure(t);
    const float t3 = t * t * t;
    const float t4 = t * t * t * t;
    PhysiologyEnergyFluxes f;
    f.net_radiation = e.absorbed_shortwave + e.absorbed_longwave - e.emissivity * e.sidedness * kStefanBoltzmann * t4;
    f.sensible_heat = sensible_factor / ra * (t - e.air_temperature);
    // Stomatal and boundary-layer resistances in series.
    const float g_latent = e.stomata_sides * kAirDensity * kAirHeatCapacity / kPsychrometric /
                           (e.pressure / (kGasConstant * t) / fmaxf(gs, 1e-12f) + ra);
    f.latent_heat = g_latent * (es - e.vapor_pressure);
    f.residual = f.net_radiation - f.sensible_heat - f.latent_heat;
    const float dtc = tc + 237.3f;
    f.derivative = -4.0f * e.sidedness * e.emissivity * kStefanBoltzmann * t3 - sensible_factor / ra -
                   17.27f * 237.3f * es / (dtc * dtc) * g_latent;
    return f;
}

}  // namespace tarn::physiology
