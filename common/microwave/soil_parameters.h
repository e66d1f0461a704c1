#pragma once
// The twelve-value record that describes a bare soil, and the choice of
// permittivity model its model code makes.

#include "common/microwave/float_array_view.h"

namespace tarn::microwave {

inline constexpr std::size_t kSoilParameterCount = 12;

struct SoilParameters {
    float sand_fraction = 0.0f;         // mass fraction
    float clay_fraction = 0.0f;         // mass fraction
    float volumetric_moisture = 0.0f;   // m^3/m^3
    float roughness_h = 0.0f;           // emission roughness height parameter
    float roughness_exponent_v = 0.0f;  // angular exponent of the V roughness loss
    float roughness_exponent_h = 0.0f;  // angular exponent of the H roughness loss
    float polarization_mixing_q = 0.0f;
    float surface_temperature = 0.0f;  // K
    float deep_temperature = 0.0f;     // K
    float model_code = 1.0f;           // see soil_model_from_code
    float rms_height = 0.0f;           // m
};

// Reads the first twelve values of a one-dimensional array (longer arrays are
// accepted, the tail ignored). Throws std::invalid_argument "soil parameters
// must be a 1D array with 12 values" otherwise.
SoilParameters load_soil_parameters(const FloatArrayView& values);

enum class SoilModel { RefractiveMixing, SemiEmpirical, Hallikainen };

// The code truncated toward zero: 0 refractive mixing, 2 Hallikainen,
// anything else semi-empirical. A code that is NaN, infinite or outside the
// 32-bit integer range is never converted and selects the semi-empirical model.
SoilModel soil_model_from_code(float code);

}  // namespace tarn::microwave
