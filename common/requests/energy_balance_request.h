#pragma once
// The radiation of the thermal energy balance in one band
// (run_energy_balance_cpu and its GPU forms): the irradiance on the front
// (and back) face of every primitive.

#include <cstdint>

#include "common/geometry/vector_types.h"
#include "common/requests/array_view.h"

namespace tarn::requests {

inline constexpr int32_t kEnergyBalanceShortwave = 0;  // with the direct sun
inline constexpr int32_t kEnergyBalanceLongwave = 1;   // any other value: shortwave without the direct sun

struct EnergyBalanceRequest {
    int32_t n_samples = 64;
    int32_t max_depth = 8;  // not read by the single-band estimate
    int32_t band_type = kEnergyBalanceShortwave;
    FloatArray sun_irradiance;        // read at its first value; empty: no sun
    FloatArray sky_diffuse_radiance;  // read at its first value; empty: none
    float sky_lw_radiance = 0.0f;
    float3 sun_direction{0.0f, 0.0f, 1.0f};  // toward the sun
    bool two_sided = true;
    FloatArray sw_albedos;  // one per primitive, or empty
    FloatArray sw_reflectance, sw_back_reflectance, sw_transmittance;  // accepted, not read
    int32_t num_threads = 0;  // all hardware threads when not positive
};

}  // namespace tarn::requests
