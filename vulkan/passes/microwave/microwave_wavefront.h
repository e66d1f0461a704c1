#pragma once
// The microwave wavefront pass: caller-given rays traced through the built
// scene, each answered by four floats. The pass has no processor form; what
// the shader computes is fixed here, and its rules are those of the C++
// per-ray model in common/microwave/microwave_ray_model.h.
//
// Materials. `material_map` sends a scene material to an entry m of one
// index space: soils 0 <= m < S, vegetation S <= m < S + V (entry m - S),
// trunks S + V <= m < S + V + T (entry m - S - V); anything else is a surface
// without a microwave response, which ends a path with nothing.
//
// Response tables hold, per soil (or trunk) and node i of R, a row at the
// incidence cosine cos_i = i / (R - 1), linear between the two nodes around
// mu = |cos| between the ray and the surface normal. Rows follow the
// microwave surface unit: active soil (sigma_HH, sigma_HV, sigma_VH,
// sigma_VV), passive soil and trunk (TB_H, TB_V, Gamma_H, Gamma_V),
// `dihedral_ground_table` (HH, VV) of the ground's part of the trunk-ground
// bounce (|r|^2 times its roughness loss); `smooth_soil_table` is not read.
//
// Vegetation: closed meshes with outward normals around a volume; a ray
// entering (d.n < 0) is inside until it crosses the next vegetation surface.
// Parameters (8 floats): extinction kappa (1/m), single-scattering albedo
// omega, temperature T_v (K), five unused. Along a segment of length L the
// one-way transmittance is exp(-kappa L); a layer of optical depth tau seen
// at vertical cosine mu_z gives exp(-tau / mu_z).
// Scattering tables of entry e, `lut_info` words 8e..8e+7: offset and count
// in `mueller_lut`, in `cosine_cdf`, in `azimuth_cdf`, then A and B. With
// C = azimuth count / (A B): A incidence nodes cos = -1 + 2a / (A - 1) (one
// node when A = 1) of the ray's z cosine, B bins of the scattered z cosine
// over [-1, 1], C bins of the azimuth difference over [0, 2 pi). Per
// (a, b, c) a 4 x 4 Mueller matrix per unit scattering coefficient (1/sr),
// row-major, in the modified Stokes basis (I_V, I_H, U, V); per a the
// cumulative distribution of b (B values ending in 1), per (a, b) that of c.
// All counts 0: isotropic, polarisation kept (M = I / 4 pi on I_V, I_H).
// Polarisation is carried as the two intensities; U and V are dropped.
// Trunk entries' words are checked alike but not read.
//
// Trunk parameters (8 floats): the microwave surface unit's seven (radius,
// length, water content, temperature, axis x, y, z), one unused.
// `trunk_dihedral_scattering` per trunk: 257 x 256 pairs (HH, VV) of the
// trunk's part of the trunk-ground bounce, at elevation node e of |alpha_t|
// = e (pi / 2) / 256 and azimuth node k of phi_s = k 2 pi / 256 (nearest
// node), alpha_t and phi_s as the surface unit's trunk-ground term defines
// them for the ray and its ground leg.
//
// Active mode (sigma0 per unit horizontal area, t the one-way atmospheric
// transmittance of the ray, tau the ray's vegetation optical depth so far):
//   volume, each segment: 2 pi omega M_pq(back) mu_z exp(-2 tau) (1 -
//     exp(-2 kappa L)), back = scattered cosine -cos, azimuth pi; sigma_pq
//     (receive p, transmit q) takes M[p][q] of (V, H), e.g. sigma_HV M[1][0];
//   soil hit: its row times exp(-2 tau);
//   trunk hit, max_depth >= 2 (a double bounce): the ground leg leaves along
//     (-d_x, -d_y, d_z); if it meets a soil, (HH, VV) = trunk pair times
//     ground pair times exp(-2 (tau + tau_leg)), cross terms 0;
//   all times t^2.
// Passive mode: a backward path of at most max_depth events (reflections
// and volume collisions; one pcg32 stream per ray, the pixel stream of its
// index). While events are left and omega > 0, a vegetation segment draws a
// collision (free path of rate kappa): there the path adds (1 - omega) T_v
// times its weight and scatters (weight times omega M / pdf, the direction
// from the distributions); past the segment it goes on unchanged. Otherwise
// the segment adds (1 - omega) T_v (1 - exp(-kappa L)) times the weight and
// the weight takes exp(-kappa L). A soil or
// trunk adds (TB_H, TB_V) and reflects specularly with weight Gamma; when
// the events are spent, Gamma T_sky of the mirrored direction closes it.
// The sky seen along d is T_sky = 2.725 K t + air_temperature (1 - t).
// The air's and the vegetation's temperatures reach the shader as they
// emit: 0 K for one of 0 K and below or NaN (the host refuses a passive
// run's above 1e9 K, microwave_temperature_checks.h).
// Results: (TB_H, TB_V) of the path times t plus air_temperature (1 - t),
// then (Gamma_H, Gamma_V) of the first soil or trunk; a ray meeting nothing
// gives (T_sky, T_sky, 0, 0). At most 1024 events, 256 vegetation crossings
// per leg.
//
// Repetition (count > 0 and both sizes > 0): a ray starts shifted by whole
// tiles into [0, x] x [0, y] and re-enters through the opposite wall at most
// `count` times per leg, and no more than 4096 (a ray that never meets the
// scene would otherwise loop as long as the count allows). Every walk reads
// the stop word (set 1) as it begins, and meets the sky when it is raised.

#include <array>
#include <cstdint>
#include <vector>

#include "vulkan/device/buffer.h"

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
    // Of record first + k of an instance: the caller's index within it of the
    // triangle its bottom level numbers k (instance_device_primitive_order).
    uint32_t caller;
    uint32_t reserved[2];
    // The world corners (w unused), from which a hit's point is interpolated.
    float corners[3][4];
};
static_assert(sizeof(GpuMicrowavePrimitive) == 80);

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
    uint32_t first_ray;  // this submission's batch: rays [first_ray, ray_end)
    uint32_t ray_end;
    float scene_bottom;  // the heights the scene spans
    float scene_top;
};
static_assert(sizeof(MicrowavePushConstants) == 80);

// Rays per submission (its three stages): seconds on lavapipe for level rays
// of 4096 tiles, which a stop ends within the walks under way, since every
// walk reads the stop word as it begins.
inline constexpr uint64_t kMicrowaveRaysPerBatch = uint64_t{1} << 16;

// One Buffer per storage binding, binding k + 1 in slot k; they only grow.
struct MicrowaveWorkspace {
    std::array<Buffer, kMicrowaveStorageBindings> slots;
};

}  // namespace tarn::vulkan
