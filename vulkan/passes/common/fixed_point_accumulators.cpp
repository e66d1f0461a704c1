#include "vulkan/passes/common/fixed_point_accumulators.h"

#include <stdexcept>

#include "vulkan/device/buffer.h"

namespace tarn::vulkan {

std::vector<float> decode_fixed_point_accumulators(const uint32_t* words, uint64_t count) {
    std::vector<float> out(count);
    for (uint64_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(static_cast<double>(words[2 * i + 1]) +
                                    static_cast<double>(words[2 * i]) * 0x1p-32);
    return out;
}

void add_scaled_fixed_point(const uint32_t* words, const std::vector<double>& band_units, std::vector<double>& sums) {
    const std::size_t bands = band_units.size();
    for (std::size_t i = 0, band = 0; i < sums.size(); ++i, band = band + 1 == bands ? 0 : band + 1)
        sums[i] += (static_cast<double>(words[2 * i + 1]) + static_cast<double>(words[2 * i]) * 0x1p-32) *
                   band_units[band];
}

std::vector<float> decode_fixed_point_accumulators(const std::vector<uint32_t>& words, uint64_t count) {
    if (words.size() / 2 < count) throw std::out_of_range("fixed-point accumulator words are fewer than the count");
    return decode_fixed_point_accumulators(words.data(), count);
}

std::vector<float> read_fixed_point_buffer(const Buffer& buffer, uint64_t count, uint64_t offset) {
    std::vector<uint32_t> words(2 * count);
    if (count > 0) buffer.download(words.data(), count * 8, offset);
    return decode_fixed_point_accumulators(words.data(), count);
}

}  // namespace tarn::vulkan
