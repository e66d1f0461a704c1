#pragma once
// The per-instance turbid state of the backward optical render in one
// workspace Buffer: the four thermal arrays (bindings 19 to 22, present only
// together) and the SIF spectra (binding 23), each at an offset the device
// accepts for a storage binding. An absent array reads as one zero word.
// Where the instances' SIF source grids are usable they follow the spectra
// in binding 23, with a header in its last kOpticalSifGridHeaderWords words.

#include <array>
#include <cstdint>
#include <vector>

#include "common/state_fields/primitive_state.h"

namespace tarn::vulkan {

inline constexpr std::size_t kOpticalSifGridHeaderWords = 20;

struct OpticalInstanceState {
    std::vector<uint32_t> words;       // the arrays' floats as words, zero between them
    std::array<uint64_t, 5> offset{};  // bytes, bindings 19 to 23
    std::array<uint64_t, 5> bytes{};
    bool thermal = false;  // the four thermal arrays fit the instances
    bool sif = false;      // the SIF spectra fit the instances
    bool sif_grids = false;  // their source grids follow them
};

// `alignment`: the device's minStorageBufferOffsetAlignment.
OpticalInstanceState pack_optical_instance_state(const PrimitiveState& state, int32_t instances, uint64_t alignment);

}  // namespace tarn::vulkan
