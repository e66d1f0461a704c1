#pragma once
// The photon passes' accumulators: unsigned 32.32 fixed point, one element
// per 8 bytes (fraction word, then integer word), added to by 64-bit atomics
// so that sums do not depend on the order of the additions.

#include <cstdint>
#include <vector>

namespace tarn::vulkan {

class Buffer;

// Element i from words 2i (fraction, units of 2^-32) and 2i + 1 (integer
// part, unsigned), in double, then rounded to float. Empty for count 0.
std::vector<float> decode_fixed_point_accumulators(const uint32_t* words, uint64_t count);
std::vector<float> decode_fixed_point_accumulators(const std::vector<uint32_t>& words, uint64_t count);

// `count` elements downloaded from `offset` of `buffer` and decoded.
std::vector<float> read_fixed_point_buffer(const Buffer& buffer, uint64_t count, uint64_t offset = 0);

}  // namespace tarn::vulkan
