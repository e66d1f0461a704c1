#pragma once
// A float's 32-bit word and back, for probe buffers that carry both.

#include <cstdint>
#include <cstring>
#include <vector>

namespace vulkan_test {

inline uint32_t float_word(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

inline float word_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Every value's word, so NaNs compare too.
inline std::vector<uint32_t> float_words(const std::vector<float>& values) {
    std::vector<uint32_t> out;
    for (const float v : values) out.push_back(float_word(v));
    return out;
}

}  // namespace vulkan_test
