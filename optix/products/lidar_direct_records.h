#pragma once
// Direct-mode LiDAR records widened to the point records of the waveform
// mode.

#include <cstdint>
#include <vector>

namespace tarn::optix::product::lidar_returns {

// Appends, for each of the n direct records (x, y, z, intensity, pulse
// index, range), the point record (x, y, z, intensity, 1, 1, range, pulse
// index). Nothing for n < 1; throws std::invalid_argument when `direct`
// holds fewer than 6 n floats.
void append_direct_records(const std::vector<float>& direct, int32_t n, std::vector<float>& points);

}  // namespace tarn::optix::product::lidar_returns
