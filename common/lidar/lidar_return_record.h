#pragma once
// One LiDAR return as the point products store it: eight floats, written by
// the waveform peak extraction and by direct-mode tracing alike, and read back
// by the pulse timeline.

#include <array>

namespace tarn::lidar {

using LidarReturnRecord = std::array<float, 8>;

// Column of each value in a record.
enum LidarReturnColumn : int {
    kLidarReturnX = 0,
    kLidarReturnY = 1,
    kLidarReturnZ = 2,
    kLidarReturnIntensity = 3,
    kLidarReturnNumber = 4,  // 1-based, nearest first
    kLidarReturnCount = 5,   // returns of the same pulse
    kLidarReturnRange = 6,   // metres from the pulse origin
    kLidarReturnPulseIndex = 7,
};

static_assert(sizeof(LidarReturnRecord) == 8 * sizeof(float), "records are read back as rows of eight floats");

}  // namespace tarn::lidar
