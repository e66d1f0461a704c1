#pragma once
// Radiation absorbed by leaves inside turbid vegetation: for every leaf
// sample (a point in a medium with a leaf normal) and band, the irradiance
// on the upper and lower leaf face from cosine-distributed ray walks through
// sky, sun, surfaces and the media's foliage, times the absorptance of that
// face, plus the direct sun weighted by the probability that the sample sees
// it through the media. Shortwave, or longwave with `thermal_mode`.

#include <cstdint>

#include "common/geometry/vector_types.h"
#include "embree/integrators/field_program_check.h"
#include "embree/results/turbid_leaf_rrt_result.h"

namespace tarn::embree {

class EmbreeSceneManager;

// The request: scalars and arrays the caller owns and keeps alive for the
// call; the integrator only reads them and trusts the lengths they imply.
struct TurbidLeafRRTParams {
    const float* positions = nullptr;              // n_leaf_samples x 3
    const float* normals = nullptr;                // n_leaf_samples x 3, normalised here, never zero
    const int32_t* medium_ids = nullptr;           // per sample; negative: in no medium
    const int32_t* instance_ids = nullptr;         // per sample boundary key; null: -1 for all
    const int32_t* active_medium_offsets = nullptr;  // n_leaf_samples + 1, or null
    const int32_t* active_medium_ids = nullptr;      // per active entry, or null
    const int32_t* active_instance_ids = nullptr;    // per active entry, or null
    int32_t n_leaf_samples = 0;
    int32_t n_active_entries = 0;  // carried
    int32_t n_bands = 0;
    int32_t rays_per_sample = 0;  // per hemisphere, sample and band
    int32_t max_depth = 0;        // events of one ray walk
    uint64_t seed = 0;
    const float* sun_irradiance = nullptr;         // per band; null: no sun
    const float* sky_diffuse_radiance = nullptr;   // per band; null: the next sky source
    const float* sky_directional_table = nullptr;  // n_bands x 16 x 32, or null
    const float* medium_reflectance = nullptr;       // carried: leaf optics come from each medium's material
    const float* medium_back_reflectance = nullptr;  // carried
    const float* medium_transmittance = nullptr;     // carried
    bool thermal_mode = false;
    const float* instance_lw_radiance = nullptr;  // per instance identifier, or null
    const float* instance_emissivity = nullptr;   // per instance identifier, or null
    const float* primitive_temperatures = nullptr;   // kelvin per global primitive, or null
    const float* primitive_emissivities = nullptr;   // per global primitive, or null
    int32_t n_primitive_values = 0;
    float3 sun_direction{0.0f, 0.0f, 1.0f};  // toward the sun, normalised here
};

// The field-program contract of the leaf workflow (domain "turbid"); callers
// run it before any work and write its provenance into their records.
FieldProgramSelection check_turbid_leaf_rrt_contract(const EmbreeSceneManager& scene);

// Every (sample, band, ray) has its own random stream from `seed`, so the
// result does not depend on `num_threads` (0 or negative: the hardware
// concurrency, the only choice callers other than tests make). Samples whose
// medium, leaf material or path cannot be evaluated get NaN in that band.
// A negative sample count, or a negative band count with samples, is an
// invalid argument; a worker's exception stops the others and is rethrown.
TurbidLeafRRTResult run_turbid_leaf_rrt_cpu(const EmbreeSceneManager& scene, const TurbidLeafRRTParams& params,
                                            int32_t num_threads = 0);

}  // namespace tarn::embree
