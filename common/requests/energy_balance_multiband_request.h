#pragma once
// Multiband shortwave radiation absorbed by every primitive
// (run_energy_balance_multiband_cpu and its GPU forms). Per-primitive arrays
// are band-major [n_bands, n_primitives]; any may be empty.

#include <cstdint>

#include "common/geometry/vector_types.h"
#include "common/requests/array_view.h"

namespace tarn::requests {

struct EnergyBalanceMultibandRequest {
    int32_t n_bands = 0;
    int32_t n_samples = 64;
    int32_t max_depth = 8;  // surface events of one path
    FloatArray sun_irradiance;         // n_bands
    FloatArray sky_diffuse_radiance;   // n_bands
    FloatArray sky_directional_table;  // n_bands x 16 x 32
    float3 sun_direction{0.0f, 0.0f, 1.0f};  // toward the sun
    bool two_sided = true;
    FloatArray sw_albedos;  // the split optics below are used only when all three are given
    FloatArray sw_reflectance, sw_back_reflectance, sw_transmittance;
    int32_t num_threads = 0;  // all hardware threads when not positive
};

}  // namespace tarn::requests
