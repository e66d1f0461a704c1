#pragma once
// The turbid leaf radiative transfer (run_turbid_leaf_rrt_cpu and its GPU
// forms): for every leaf sample (a point in a medium with a leaf normal) and
// band, the irradiance absorbed on its two faces.

#include <cstdint>

#include "common/geometry/vector_types.h"
#include "common/requests/array_view.h"

namespace tarn::requests {

struct LeafRRTRequest {
    FloatArray positions;              // [n_leaf_samples, 3]
    FloatArray normals;                // [n_leaf_samples, 3], normalised by the run, never zero
    IntArray medium_ids;               // per sample; negative: in no medium
    IntArray instance_ids;             // per sample boundary key; empty: -1 for all
    IntArray active_medium_offsets;    // n_leaf_samples + 1, or empty
    IntArray active_medium_ids;        // per active entry
    IntArray active_instance_ids;      // per active entry
    int32_t n_bands = 0;
    int32_t rays_per_sample = 64;  // per hemisphere, sample and band
    int32_t max_depth = 8;         // events of one ray walk
    uint64_t seed = 0;
    FloatArray sun_irradiance;         // per band; empty: no sun
    FloatArray sky_diffuse_radiance;   // per band; empty: the next sky source
    FloatArray sky_directional_table;  // [n_bands, 16, 32], or empty
    FloatArray medium_reflectance, medium_back_reflectance, medium_transmittance;  // carried: leaf optics come from the materials
    bool thermal_mode = false;
    FloatArray instance_lw_radiance;  // per instance, or empty
    FloatArray instance_emissivity;   // per instance, or empty
    const float* primitive_temperatures = nullptr;  // kelvin per global primitive, or null
    const float* primitive_emissivities = nullptr;  // per global primitive, or null
    int32_t n_primitive_values = 0;
    float3 sun_direction{0.0f, 0.0f, 1.0f};  // toward the sun, normalised by the run
    int32_t num_threads = 0;                 // all hardware threads when not positive

    int32_t n_leaf_samples() const noexcept { return static_cast<int32_t>(positions.ndim == 2 ? positions.shape[0] : 0); }
};

}  // namespace tarn::requests
