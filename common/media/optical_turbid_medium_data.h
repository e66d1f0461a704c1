#pragma once
// Optical turbid media: vegetation volumes (leaf area density, leaf angle
// distribution, leaf size) and homogeneous media (constant extinction), each
// bounded by the closed meshes of the materials that map to it. The record
// every backend keeps per medium.

#include <cstdint>

namespace tarn {

// 101 consecutive 32-bit words; samplers take contiguous arrays of these.
struct OpticalTurbidMediumData {
    float leaf_area_density = 0.0f;
    float leaf_characteristic_length = 0.0f;
    int32_t leaf_angle_type = 0;
    int32_t orientation = 0;   // +1: boundary normals point out of the medium, -1: into it
    int32_t material_id = -1;  // highest material index mapping to this medium
    float projection_g[91] = {};
    int32_t medium_kind = 0;  // 1 homogeneous, anything else vegetation
    int32_t homogeneous_spectral_offset = -1;
    float homogeneous_temperature = 0.0f;
    float extinction_majorant = 0.0f;
    float maximum_scattering = 0.0f;
};
static_assert(sizeof(OpticalTurbidMediumData) == 101 * 4);

inline constexpr int32_t kHomogeneousMediumKind = 1;
inline constexpr int kMaxActiveTurbidMedia = 8;

}  // namespace tarn
