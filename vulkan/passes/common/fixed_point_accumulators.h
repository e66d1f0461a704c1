#pragma once
// The photon passes' accumulators: unsigned 32.32 fixed point, one element
// per 8 bytes (fraction word, then integer word), added to by 64-bit atomics
// so that sums do not depend on the order of the additions. The passes count
// each band in a unit of its own (photon_tally_scales.h): their results are
// the decoded sums times that unit, summed over the times the host drained
// the accumulators (photon_tallies.h).

#include <cstdint>
#include <vector>

namespace tarn::vulkan {

// Adds element i, decoded in double (word 2i the fraction in units of
// 2^-32, word 2i + 1 the unsigned integer part) and times
// band_units[i % band_units.size()] (the element's band: bands vary fastest
// in every accumulator), to sums[i], for i < sums.size(); `words` holds
// 2 sums.size() words.
void add_scaled_fixed_point(const uint32_t* words, const std::vector<double>& band_units, std::vector<double>& sums);

}  // namespace tarn::vulkan
