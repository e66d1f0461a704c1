#pragma once
// Result of a time-resolved LiDAR trace: waveforms, extracted returns and the
// summary of the pulse timeline.

#include <array>
#include <cstdint>
#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::embree {

// One extracted return: eight values as the LiDAR renderer writes them.
using LidarReturnPoint = std::array<float, 8>;

struct LidarResult {
    std::vector<float> waveform;  // pulses x num_bins x wavelengths; empty in direct mode
    std::vector<LidarReturnPoint> points;
    uint64_t timeline_return_count = 0;
    double min_emission_seconds = 0.0;
    double max_emission_seconds = 0.0;
    double min_arrival_seconds = 0.0;
    double max_arrival_seconds = 0.0;
    uint64_t identity_xor = 0;
    int32_t num_bins = 0;
    int32_t num_returns = 0;
    backend::ExecutionRecord execution;
};

static_assert(sizeof(LidarReturnPoint) == 8 * sizeof(float), "points are copied out as rows of eight floats");

}  // namespace tarn::embree
