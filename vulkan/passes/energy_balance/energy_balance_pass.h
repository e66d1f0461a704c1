#pragma once
// The energy balance pass's device records, push constants, workspace and
// the request of its general form, as its shaders read them: little-endian
// 32-bit words back to back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/geometry/vector_types.h"
#include "vulkan/device/buffer.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

// One primitive in primitive_geometry order (144 bytes).
struct GpuEnergyBalancePrimitive {
    float v0[4];
    float v1[4];
    float v2[4];
    float normal[4];
    float uv0[4];
    float uv1[4];
    float uv2[4];
    int32_t material_selector;  // constant form: the energy policy code; else the optical property row
    int32_t has_uv;
    uint32_t material_type;   // MaterialData word 0, bit for bit
    uint32_t material_word2;  // MaterialData word 2
    uint32_t surface_model;   // MaterialData word 1
    // What the multiband walk and the constant closures read besides: the
    // scene's heights (a ray above or below them leaves at once) and the
    // material's compiled closure kind (bits 0-7), energy policy (bits 8-15)
    // and the scene's band count (bits 16-31).
    float scene_min_z;
    float scene_max_z;
    uint32_t closure_word;
};
static_assert(sizeof(GpuEnergyBalancePrimitive) == 144);
static_assert(offsetof(GpuEnergyBalancePrimitive, normal) == 48 && offsetof(GpuEnergyBalancePrimitive, uv0) == 64 &&
              offsetof(GpuEnergyBalancePrimitive, material_selector) == 112 &&
              offsetof(GpuEnergyBalancePrimitive, material_type) == 120 &&
              offsetof(GpuEnergyBalancePrimitive, surface_model) == 128);

inline constexpr uint32_t kEnergyBalanceMagic = 7765;

// Primitives x samples per submission: a bounded device time between two
// looks for Ctrl-C. A primitive's samples are split only when they alone
// exceed it, in multiples of the workgroup's 32 invocations.
inline constexpr uint64_t kEnergyBalanceSamplesPerBatch = uint64_t{1} << 18;

struct EnergyBalancePushConstants {
    uint32_t n_primitives;
    uint32_t n_samples;
    uint32_t n_bands;
    uint32_t band_type;
    uint32_t two_sided;
    uint32_t repetitions;  // negative counts sent as 0
    uint32_t magic;        // kEnergyBalanceMagic
    uint32_t dispatch_width;
    float sun_direction[3];
    float tile_x;
    float tile_y;
    float has_sun;        // 1.0 when any sun value is above 0
    float has_sky_table;  // 1.0 with a directional sky table
    float max_depth;
    uint32_t n_media;
    uint32_t wavelength_offset;  // floats of the spectral table at the head of binding 17
    uint32_t band_offset;
    uint32_t n_wavelengths;  // shortwave: the scene's band wavelengths; longwave: n_bands
    // The submission's batch: primitives [first_primitive, primitive_end),
    // samples [first_sample, sample_end) of each; a batch after the first of
    // a primitive adds to what the earlier ones wrote.
    uint32_t first_primitive;
    uint32_t primitive_end;
    uint32_t first_sample;
    uint32_t sample_end;
    float scene_extent;  // the longest side of the scene's bounds (scene_box_extent)
};
static_assert(sizeof(EnergyBalancePushConstants) == 100);
static_assert(offsetof(EnergyBalancePushConstants, magic) == 24 &&
              offsetof(EnergyBalancePushConstants, sun_direction) == 32 &&
              offsetof(EnergyBalancePushConstants, has_sun) == 52 &&
              offsetof(EnergyBalancePushConstants, n_media) == 64 &&
              offsetof(EnergyBalancePushConstants, n_wavelengths) == 76);

// Set 0: the scene's top level, then 33 storage buffers. Bindings 29 to 31
// hold the process state the field forms' field evaluation reads (state
// entries, values, the six slot handles), binding 32 the boundary normals the
// turbid walk tells medium sides by (one vec4 per primitive), binding 33 the
// caller's index of each hit primitive (instance_device_primitive_order).
inline constexpr std::size_t kEnergyBalanceStorageBuffers = 33;
inline PassLayout energy_balance_layout() {
    return {{"energy balance"}, true, kEnergyBalanceStorageBuffers, sizeof(EnergyBalancePushConstants)};
}

// The pipelines the pass chooses between; all read the same bindings. The
// absorbed ones are the radiation and constant shaders specialised to the
// multiband mode (bit 0 of specialisation constant 0): the radiation each
// face absorbs, where the others give the irradiance arriving at it. The
// partition shader always absorbs and also keeps the partitioned shares.
// The field forms walk through turbid media only when specialised to (bit
// 1), so that scenes without media get small pipelines.
enum EnergyBalanceVariant : std::size_t {
    kEnergyBalanceRadiation = 0,
    kEnergyBalanceConstant = 1,
    kEnergyBalanceRadiationAbsorbed = 2,
    kEnergyBalanceConstantAbsorbed = 3,
    kEnergyBalancePartition = 4,
    kEnergyBalanceRadiationAbsorbedTurbid = 5,
    kEnergyBalancePartitionTurbid = 6,
};
inline constexpr std::size_t kEnergyBalanceVariants = 7;

inline std::size_t energy_balance_variant(bool partition, bool constant, bool absorbed, bool turbid) {
    if (partition) return turbid ? kEnergyBalancePartitionTurbid : kEnergyBalancePartition;
    if (constant) return absorbed ? kEnergyBalanceConstantAbsorbed : kEnergyBalanceConstant;
    if (!absorbed) return kEnergyBalanceRadiation;
    return turbid ? kEnergyBalanceRadiationAbsorbedTurbid : kEnergyBalanceRadiationAbsorbed;
}

// Grow-only slots, one per buffer binding (slot s serves the binding of the
// binding table in energy_balance_pass.cpp).
struct EnergyBalanceWorkspace {
    std::array<Buffer, kEnergyBalanceStorageBuffers> slots;
};

// Buffers a resident pass leaves on the device for the next pass to bind:
// the absorbed top and bottom (bindings 8 and 9) and the temperatures and
// emissivities it read (bindings 3 and 4). Not owned; valid until the next
// energy balance call on the same scene.
struct ResidentEnergyBalanceBuffers {
    const Buffer* absorbed_top = nullptr;
    const Buffer* absorbed_bottom = nullptr;
    const Buffer* temperatures = nullptr;
    const Buffer* emissivities = nullptr;
};

// The general form's request. Empty vectors are absent values.
struct EnergyBalancePassRequest {
    int32_t band_type = 0;  // 0 shortwave, 1 longwave
    int32_t n_samples = 0;  // per primitive and face
    int32_t n_bands = 1;    // 1 to 32
    int32_t max_depth = 1;
    std::vector<float> sun_irradiance;  // n_bands
    std::vector<float> sky_radiance;    // n_bands
    std::vector<float> sky_directional_table;  // n_bands x 16 x 32, or empty
    float3 sun_direction{0.0f, 0.0f, 1.0f};
    bool two_sided = false;
    std::vector<float> sw_albedos;  // n_bands x n_primitives band-major, or empty (zeros)
    // Split shortwave optics, each band-major or empty: front reflectance
    // (default the albedos), back reflectance (default the front one),
    // transmittance (default zeros).
    std::vector<float> sw_reflectance;
    std::vector<float> sw_back_reflectance;
    std::vector<float> sw_transmittance;
    std::vector<float>* sunlit_fraction = nullptr;    // filled with one value per primitive
    ResidentEnergyBalanceBuffers* resident = nullptr;  // given: nothing is read back
    bool upload_primitive_state = true;
    const Buffer* resident_temperatures = nullptr;  // in place of the scene's
    const Buffer* resident_emissivities = nullptr;
    int32_t band_offset = 0;  // the first band's index in the scene's band list
    bool capture_absorption_partition = false;
    bool absorbed = false;  // the multiband mode: absorbed radiation in place of arriving irradiance
};

using EnergyBalanceFaces = std::pair<std::vector<float>, std::vector<float>>;  // top, bottom

class VulkanSceneManager;

// One single-band trace of a process: both faces, n_samples per face.
struct SingleBandTraceCall {
    int32_t band_type = 0;
    int32_t n_samples = 0;
    float sun_irradiance = 0.0f;
    float sky_diffuse_radiance = 0.0f;
    float sky_lw_radiance = 0.0f;
    float3 sun_direction{0.0f, 0.0f, 1.0f};
    std::vector<float> sw_albedos;
};

using SingleBandTrace = std::function<EnergyBalanceFaces(VulkanSceneManager&, const SingleBandTraceCall&)>;

// The light of an energy-balance run for n_bands bands: n_bands sun and sky
// values and a directional sky of n_bands * 16 * 32 values or none; each
// refusal names the counts it was given.
void check_energy_balance_light_counts(int32_t n_bands, std::size_t sun_values, std::size_t sky_values,
                                       std::size_t directional_values);

// Per-primitive albedos: none, or n_bands * primitives values.
void check_energy_balance_albedo_count(int32_t n_bands, int32_t primitives, std::size_t albedo_values);

}  // namespace tarn::vulkan
