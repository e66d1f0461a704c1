/*
 * Fills the soil record from a flat float array by position, after checking that the array has one
 * dimension and enough values.
 */
#include "common/microwave/soil_parameters.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace tarn::microwave {

SoilParameters load_soil_parameters(const FloatArrayView& values) {
    if (values.ndim != 1 || values.size < kSoilParameterCount)
        throw std::invalid_argument("soil parameters must be a 1D array with 12 values");
    const float* v = values.data;
    SoilParameters p;
    p.sand_fraction = v[0];
    p.clay_fraction = v[1];
    p.volumetric_moisture = v[2];
    p.roughness_h = v[3];
    // The V exponent comes before the H exponent in the array, the reverse of the H, V order of
    // the output rows.
    p.roughness_exponent_v = v[4];
    p.roughness_exponent_h = v[5];
    p.polarization_mixing_q = v[6];
    p.surface_temperature = v[7];
    p.deep_temperature = v[8];
    p.model_code = v[9];
    p.rms_height = v[10];
    return p;
}

}  // namespace tarn::microwave
