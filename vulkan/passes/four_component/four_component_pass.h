#pragma once
// The four-component pass's host-shader contract: its push-constant record,
// its descriptor layout and the workspace it keeps between calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/sensors/four_component_frame.h"
#include "vulkan/device/buffer.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

// The frame every backend classifies with, then the submission's batch: rows
// [first_row, row_end), samples [first_sample, sample_end) of each pixel.
struct FourComponentPushConstants {
    backend::FourComponentFrame frame;
    int32_t first_row;
    int32_t row_end;
    int32_t first_sample;
    int32_t sample_end;
};
static_assert(sizeof(FourComponentPushConstants) == 124);
static_assert(offsetof(backend::FourComponentFrame, sun) == 48 && offsetof(backend::FourComponentFrame, width) == 64 &&
              offsetof(backend::FourComponentFrame, num_samples) == 72 &&
              offsetof(backend::FourComponentFrame, ortho_width) == 80 &&
              offsetof(backend::FourComponentFrame, repetitions) == 88 &&
              offsetof(backend::FourComponentFrame, top) == 100 &&
              offsetof(backend::FourComponentFrame, bottom) == 104 &&
              offsetof(FourComponentPushConstants, first_row) == 108);

// Set 0: the top level, then positions, triangles, mesh records, instance
// records (transform rows), labels, fractions and the pixels' progress
// between sample batches (32 bytes per pixel of a row band).
inline PassLayout four_component_layout() {
    return {{"four_component"}, true, 7, sizeof(FourComponentPushConstants)};
}

// Pixels x samples per submission: a bounded device time between two looks
// for Ctrl-C. Whole rows at least; a run is cut into bands of rows, and each
// band's samples into batches when a row's samples exceed it.
inline constexpr int64_t kFourComponentSamplesPerBatch = int64_t{1} << 18;
inline constexpr uint64_t kFourComponentProgressBytes = 32;

// Pixels per workgroup along x and y.
inline constexpr uint32_t kFourComponentTile = 8;

// Slots 0-3 the scene tables, 4 and 6 the labels and fractions the shader
// writes (device-local), 5 and 7 their host copies, 8 the pixels' progress
// (made only when a row's samples are cut).
struct FourComponentWorkspace {
    std::array<Buffer, 9> slots;
};

// The label byte of each 32-bit label word: its low 8 bits.
std::vector<uint8_t> label_bytes(const std::vector<uint32_t>& words);

}  // namespace tarn::vulkan
