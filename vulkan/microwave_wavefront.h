#pragma once
// The microwave wavefront pass: caller-given rays traced through the built
// scene, each answered by four floats. The pass has no processor form; what
// the shader computes is fixed here.
//
// A ray's first surface decides. Its material, through `material_map`, names
// a soil (0 <= entry < soil_count); any other entry is a surface without a
// microwave response. The soil's tables hold, per soil s and node i of R, a
// row of four floats at the incidence cosine cos_i = i / (R - 1), rows in the
// microwave surface unit's orders: active (sigma_HH, sigma_HV, sigma_VH,
// sigma_VV), passive (TB_H, TB_V, Gamma_H, Gamma_V). At incidence cosine mu
// (|cos| between the ray and the surface normal) the row is interpolated
// linearly between the two nodes around it.
//
// With mu_z the ray's vertical cosine |d_z| / |d| and the one-way
// transmittance t = exp(-atmosphere_tau / mu_z) (1 for tau 0, 0 for a
// horizontal ray through a positive tau), the sky brightness along the
// mirrored ray is T_sky = 2.725 K t + air_temperature (1 - t). The four
// results are:
//   active, soil:     the row times t^2;
//   passive, soil:    (TB_H + Gamma_H T_sky, TB_V + Gamma_V T_sky) times t plus
//                     air_temperature (1 - t), then Gamma_H and Gamma_V;
//   passive, no hit:  (T_sky, T_sky, 0, 0), the sky the ray looks into;
//   otherwise:        zeros.
// Vegetation and trunks are not traced yet: a request with any is refused.
// One interaction is all a bare surface gives, so max_depth beyond 1 changes
// nothing.
//
// `lut_info` holds eight words per vegetation or trunk entry: the offset and
// count of its values in `mueller_lut`, in `cosine_cdf` and in `azimuth_cdf`,
// then two words 0.

#include <array>
#include <cstdint>
#include <vector>

#include "vulkan/buffer.h"

namespace tarn::vulkan {

inline constexpr float kCosmicBackgroundKelvin = 2.725f;
inline constexpr uint32_t kMicrowaveStateBytes = 160;
inline constexpr uint32_t kMicrowaveStorageBindings = 19;
inline constexpr uint64_t kTrunkDihedralValues = 131584;  // 257 x 512 per trunk

struct MicrowaveWavefrontRequest {
    bool active_mode = true;
    int32_t max_depth = 1;
    float air_temperature = 0.0f;
    float atmosphere_tau = 0.0f;
    int32_t soil_count = 0;
    int32_t vegetation_count = 0;
    int32_t trunk_count = 0;
    int32_t response_table_size = 0;
    std::vector<float> origins;     // four floats per ray
    std::vector<float> directions;  // four floats per ray
    std::vector<int32_t> material_map;
    std::vector<float> passive_soil_table;  // 4 R S
    std::vector<float> active_soil_table;   // 4 R S
    std::vector<float> smooth_soil_table;   // 2 R S
    std::vector<float> vegetation_parameters;  // 8 V
    std::vector<float> trunk_parameters;       // 8 T
    std::vector<float> trunk_response_table;   // 4 R T
    std::vector<float> trunk_dihedral_scattering;  // 131584 T
    std::vector<float> dihedral_ground_table;      // 2 R S
    std::vector<uint32_t> lut_info;                // 8 (V + T)
    std::vector<float> mueller_lut;
    std::vector<float> cosine_cdf;
    std::vector<float> azimuth_cdf;
};

struct GpuMicrowavePrimitive {
    float normal[3];
    float zero;
    int32_t material;  // as the scene holds it; the shader maps it
    uint32_t reserved[3];
};
static_assert(sizeof(GpuMicrowavePrimitive) == 32);

struct MicrowavePushConstants {
    uint32_t ray_count;
    uint32_t stage;
    uint32_t active_mode;
    int32_t max_depth;
    int32_t soil_count;
    int32_t vegetation_count;
    int32_t response_table_size;
    uint32_t zero0;
    int32_t repetition_count;
    uint32_t groups_x;
    int32_t trunk_count;
    uint32_t zero1;
    float air_temperature;
    float atmosphere_tau;
    float scene_x_size;
    float scene_y_size;
};
static_assert(sizeof(MicrowavePushConstants) == 64);

// One Buffer per storage binding, binding k + 1 in slot k; they only grow.
struct MicrowaveWorkspace {
    std::array<Buffer, kMicrowaveStorageBindings> slots;
};

}  // namespace tarn::vulkan
