#pragma once
// The twelve-value record that describes a bare soil, and the choice of
// permittivity model its model code makes.

#include <cstdint>

#include "common/device/host_device.h"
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
TARN_HOST_DEVICE inline SoilModel soil_model_from_code(float code) {
    // Converting a float outside the int32 range (or NaN) is undefined, so the
    // range is tested first; -2^31 and 2^31 are exact in float, and floats
    // this large are integers, so [-2^31, 2^31) is exactly the castable set.
    if (!(code >= -2147483648.0f && code < 2147483648.0f)) return SoilModel::SemiEmpirical;
    switch (static_cast<int32_t>(code)) {
        case 0:
            return SoilModel::RefractiveMixing;
        case 2:
            return SoilModel::Hallikainen;
        default:
            return SoilModel::SemiEmpirical;
    }
}

}  // namespace tarn::microwave
