#pragma once
// The photon passes' accumulators: unsigned 32.32 fixed point, one element
// per 8 bytes (fraction word, then integer word), added to by 64-bit atomics
// so that sums do not depend on the order of the additions. The passes count
// each band in a unit of its own (photon_tally_scales.h): their results are
// the decoded sums times that unit, summed over the times the host drained
// the accumulators.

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

// Adds element i, decoded in double and times band_units[i % band_units.size()]
// (the element's band: bands vary fastest in every accumulator), to sums[i],
// for i < sums.size(); `words` holds 2 sums.size() words.
void add_scaled_fixed_point(const uint32_t* words, const std::vector<double>& band_units, std::vector<double>& sums);

}  // namespace tarn::vulkan
