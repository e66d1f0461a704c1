#pragma once
// Result of a time-resolved LiDAR simulation on any backend: waveforms,
// extracted returns and the summary of the pulse timeline.

#include <cstdint>
#include <vector>

#include "common/execution/execution_record.h"
#include "common/lidar/lidar_return_record.h"
#include "common/lidar/lidar_return_timeline.h"

namespace tarn::lidar {

struct LidarResult {
    std::vector<float> waveform;  // pulses x num_bins x wavelengths; empty in direct mode
    std::vector<LidarReturnRecord> points;
    LidarTimelineSummary timeline;
    int32_t num_bins = 0;
    int32_t num_returns = 0;
    backend::ExecutionRecord execution;
};

}  // namespace tarn::lidar
