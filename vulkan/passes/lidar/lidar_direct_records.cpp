/*
 * Clamps the shader's hit counter to a usable count and turns that many raw hits into return
 * records, in the order they were stored.
 */
#include "vulkan/passes/lidar/lidar_direct_records.h"

#include <algorithm>

#include "common/lidar/lidar_return_extraction.h"

namespace tarn::vulkan {

uint32_t lidar_direct_hit_count(int32_t counter, int32_t num_pulses) noexcept {
    if (counter <= 0 || num_pulses <= 0) return 0;
    // With 100 pulses, a counter of 130 gives 100.
    return static_cast<uint32_t>(std::min(counter, num_pulses));
}

void append_direct_records(const std::vector<GpuLidarDirectHit>& raw, uint32_t count,
                           std::vector<lidar::LidarReturnRecord>& points) {
    // Bounded by raw as well, so a count past its end reads nothing beyond it.
    const std::size_t n = std::min<std::size_t>(count, raw.size());
    points.reserve(points.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        const GpuLidarDirectHit& h = raw[i];
        lidar::lidar_returns::append_direct(points, h.x, h.y, h.z, h.intensity, h.range, h.pulse_index);
    }
}

}  // namespace tarn::vulkan
