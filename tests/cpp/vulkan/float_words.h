#pragma once
// A float's 32-bit word and back, for probe buffers that carry both.

#include <cstdint>
#include <cstring>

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

}  // namespace vulkan_test
