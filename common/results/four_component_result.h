#pragma once
// Result of four-component classification: a class label and the four
// component fractions per sensor pixel.

#include <cstdint>
#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::results {

struct FourComponentResult {
    // height x width: 0 nothing seen, 1 sunlit soil, 2 sunlit leaf, 3 shaded soil, 4 shaded leaf
    std::vector<uint8_t> labels;
    // height x width x 4: the shares of the samples seeing sunlit soil, sunlit
    // leaf, shaded soil, shaded leaf
    std::vector<float> fractions;
    int32_t width = 0;
    int32_t height = 0;
    backend::ExecutionRecord execution;
};

}  // namespace tarn::results
