#pragma once
// What the microwave drivers take and what they hand the device: the
// materials as the binding layer delivers them, the 96-byte device record
// of each and the 288-byte launch record of the microwave programs.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/geometry/sensor_data.h"

namespace tarn::optix {

struct MwMaterialInput {
    std::int32_t type = 0;  // 1 soil, 2 vegetation, 3 trunk
    float values[12] = {};
    std::vector<float> mueller;    // a x b x c matrices of 16 floats
    std::vector<float> cos_theta;  // a x b
    std::vector<float> dphi;       // a x b x c
    std::int32_t dims[3] = {0, 0, 0};
    std::vector<float> specular;  // trunk: specular_count matrices of 16 floats
    std::int32_t specular_count = 0;
};

struct MicrowaveParams {
    float frequency = 1.4e9f;
    std::int32_t n_channels = 2;
    std::int32_t spp = 64;
    std::int32_t max_depth = 8;
    float air_temperature = 293.0f;
    float atm_tau = 0.01f;
    bool include_atmosphere = true;  // false: no atmosphere, whatever atm_tau says
    std::vector<MwMaterialInput> materials;
    // One entry per optical material: its microwave material, -1 for none.
    // Empty: the programs get no map.
    std::vector<std::int32_t> material_map;
};

// Bytes 40 to 55 hold the soil's last four values for a soil record and the
// table pointers for the others.
struct MwMaterialRecord {
    std::int32_t type = 0;
    std::uint32_t pad0 = 0;
    float values[8] = {};
    std::uint64_t slot40 = 0;
    std::uint64_t slot48 = 0;
    std::uint64_t dphi = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
    std::uint32_t pad1 = 0;
    std::uint64_t specular = 0;
    std::int32_t specular_count = 0;
    std::uint32_t pad2 = 0;
};
static_assert(sizeof(MwMaterialRecord) == 96);
static_assert(offsetof(MwMaterialRecord, values) == 8);
static_assert(offsetof(MwMaterialRecord, slot40) == 40);
static_assert(offsetof(MwMaterialRecord, a) == 64);
static_assert(offsetof(MwMaterialRecord, c) == 72);
static_assert(offsetof(MwMaterialRecord, specular) == 80);
static_assert(offsetof(MwMaterialRecord, specular_count) == 88);

struct MicrowaveLaunchParams {
    std::uint64_t film = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 0;
    std::uint32_t pad0 = 0;
    std::uint64_t traversable = 0;
    std::uint64_t materials = 0;
    std::int32_t material_count = 0;
    std::int32_t material_map_count = 0;  // entries of material_map
    std::uint64_t material_map = 0;
    float frequency = 0.0f;
    float wavelength = 0.0f;
    float air_temperature = 0.0f;
    float atm_tau = 0.0f;
    backend::SensorData sensor{};
    std::int32_t max_depth = 0;
    std::int32_t spp = 0;
    // Where a pixel's last batch leaves its stream (0: back in rngs), so
    // that a call stopped part-way leaves the streams as they were.
    std::uint64_t next_rngs = 0;
    std::uint64_t hits = 0;
    std::uint64_t rngs = 0;
    std::int32_t pixels = 0;
    // A launch cut into batches: the samples [first_sample, first_sample +
    // batch_samples) (batch_samples 0: all spp) of the pixels from (origin
    // x, origin y) on.
    std::int32_t first_sample = 0;
    std::int32_t batch_samples = 0;
    std::uint32_t launch_origin[2] = {};
    float scene_size_x = 0.0f;
    float scene_size_y = 0.0f;
    float scene_top = 0.0f;
    std::int32_t repetitions = 0;
    float scene_bottom = 0.0f;
    // The launch's stop word (launch_stop.h), which its walks read.
    std::uint64_t stop_word = 0;
};
static_assert(sizeof(MicrowaveLaunchParams) == 288);
static_assert(offsetof(MicrowaveLaunchParams, traversable) == 24);
static_assert(offsetof(MicrowaveLaunchParams, material_map_count) == 44);
static_assert(offsetof(MicrowaveLaunchParams, material_map) == 48);
static_assert(offsetof(MicrowaveLaunchParams, frequency) == 56);
static_assert(offsetof(MicrowaveLaunchParams, atm_tau) == 68);
static_assert(offsetof(MicrowaveLaunchParams, sensor) == 72);
static_assert(offsetof(MicrowaveLaunchParams, max_depth) == 208);
static_assert(offsetof(MicrowaveLaunchParams, next_rngs) == 216);
static_assert(offsetof(MicrowaveLaunchParams, first_sample) == 244);
static_assert(offsetof(MicrowaveLaunchParams, launch_origin) == 252);
static_assert(offsetof(MicrowaveLaunchParams, hits) == 224);
static_assert(offsetof(MicrowaveLaunchParams, pixels) == 240);
static_assert(offsetof(MicrowaveLaunchParams, scene_size_x) == 260);
static_assert(offsetof(MicrowaveLaunchParams, scene_top) == 268);
static_assert(offsetof(MicrowaveLaunchParams, repetitions) == 272);
static_assert(offsetof(MicrowaveLaunchParams, scene_bottom) == 276);
static_assert(offsetof(MicrowaveLaunchParams, stop_word) == 280);

// The bytes of a pixel's hit slot (the drivers' per-pixel scratch), where a
// pixel whose rays are cut into batches keeps its sums and its stream
// between them (4-byte words: the slots are 4-byte aligned).
inline constexpr std::size_t kMicrowaveHitBytes = 52;
struct MicrowavePixelProgress {
    float sum[4];
    std::uint32_t state[2];
    std::uint32_t increment[2];
};
static_assert(sizeof(MicrowavePixelProgress) <= kMicrowaveHitBytes && alignof(MicrowavePixelProgress) == 4);

// PCG32 seeding of pixel i: initial state 31 + 17 i on sequence 7 + 13 i.
struct PcgState {
    std::uint64_t state = 0;
    std::uint64_t increment = 0;
};
PcgState microwave_pixel_seed(std::uint64_t pixel);

}  // namespace tarn::optix
