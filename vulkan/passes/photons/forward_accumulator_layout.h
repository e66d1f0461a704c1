#pragma once
// The forward radiation pass keeps its five accumulator arrays in one
// Buffer: grid, leaf, terrain, escaped, incident (each element one per
// source: photon_tallies.h), each starting at a multiple of the device's
// storage-buffer offset alignment.

#include <array>
#include <cstdint>

#include "vulkan/passes/photons/photon_tallies.h"

namespace tarn::vulkan {

enum ForwardRegion : int { kForwardGrid, kForwardLeaf, kForwardTerrain, kForwardEscaped, kForwardIncident,
                           kForwardRegions };

struct ForwardAccumulatorLayout {
    std::array<uint64_t, kForwardRegions> offset{};  // bytes
    std::array<uint64_t, kForwardRegions> count{};   // elements of kTallyElementBytes
    uint64_t size = 0;                               // bytes: the end of the last region

    uint64_t bytes(int region) const noexcept {
        return kTallyElementBytes * count[static_cast<std::size_t>(region)];
    }
};

// `alignment` is the device's minStorageBufferOffsetAlignment (at least 4 is
// used); `grid` the grid element count G, `bands` B, `leaf_slots` P + M
// (the leaf region holds B x max(1, P + M) elements). Sizes are computed in
// 64 bits; std::overflow_error where they would not fit.
ForwardAccumulatorLayout forward_accumulator_layout(uint64_t alignment, uint64_t grid, uint64_t bands,
                                                    uint64_t leaf_slots);

}  // namespace tarn::vulkan
