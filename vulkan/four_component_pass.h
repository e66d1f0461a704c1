#pragma once
// The four-component pass's host-shader contract: its push-constant record,
// its descriptor layout and the workspace it keeps between calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vulkan/buffer.h"
#include "vulkan/pass_pipelines.h"

namespace tarn::vulkan {

struct FourComponentPushConstants {
    float camera[12];  // the first three rows of the camera transform, as stored
    float sun[3];      // emitter direction
    uint32_t pad0;
    int32_t width;
    int32_t height;
    int32_t num_samples;
    int32_t terrain_instance_id;
    float ortho_width;
    float ortho_height;
    int32_t repetitions;
    float tile_x;
    float tile_y;
    float top;  // scene bounds maximum z
};
static_assert(sizeof(FourComponentPushConstants) == 104);
static_assert(offsetof(FourComponentPushConstants, sun) == 48 && offsetof(FourComponentPushConstants, width) == 64 &&
              offsetof(FourComponentPushConstants, num_samples) == 72 &&
              offsetof(FourComponentPushConstants, ortho_width) == 80 &&
              offsetof(FourComponentPushConstants, repetitions) == 88 &&
              offsetof(FourComponentPushConstants, top) == 100);

// Set 0: the top level, then positions, triangles, mesh records, instance
// records (transform rows), labels and fractions.
inline PassLayout four_component_layout() {
    return {{"four_component"}, true, 6, sizeof(FourComponentPushConstants)};
}

// Pixels per workgroup along x and y.
inline constexpr uint32_t kFourComponentTile = 8;

// Slots 0-3 the scene tables, 4 and 6 the labels and fractions the shader
// writes (device-local), 5 and 7 their host copies.
struct FourComponentWorkspace {
    std::array<Buffer, 8> slots;
};

// The label byte of each 32-bit label word: its low 8 bits.
std::vector<uint8_t> label_bytes(const std::vector<uint32_t>& words);

}  // namespace tarn::vulkan
