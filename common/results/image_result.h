#pragma once
// Result of a backward render, the same record on every backend. Images are
// pixel-major, rows of pixels, with the channel index fastest.

#include <cstdint>
#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::backend {

struct ImageResult {
    int32_t native_error_flags = 0;  // OR of the transport failure codes of the render; 0 when none
    std::vector<float> radiance;        // height x width x channels mean radiance
    std::vector<float> standard_error;  // same size; empty when not requested
    // Four blocks of height x width x channels: surface, medium, environment,
    // emission; empty when not requested.
    std::vector<float> event_aov;
    // scattering_order_count blocks of height x width x channels; empty when
    // not requested.
    std::vector<float> scattering_order;
    int32_t scattering_order_count = 0;  // max_output_order + 2
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    ExecutionRecord execution;
};

}  // namespace tarn::backend
