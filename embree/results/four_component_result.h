#pragma once
// Result of four-component classification: a class label and the four
// component fractions per sensor pixel.

#include <cstdint>
#include <vector>

#include "common/execution_record.h"

namespace tarn::embree {

struct FourComponentResult {
    std::vector<uint8_t> labels;  // height x width, class 0 to 4
    std::vector<float> fractions;  // height x width x 4
    int32_t width = 0;
    int32_t height = 0;
    backend::ExecutionRecord execution;
};

}  // namespace tarn::embree
