#pragma once
// The hit records the direct-mode LiDAR shader appends (one per pulse whose
// central ray meets a surface within the range window) and their return
// records.

#include <cstdint>
#include <vector>

#include "common/lidar/lidar_return_record.h"

namespace tarn::vulkan {

struct GpuLidarDirectHit {
    float x, y, z;
    float intensity;
    float pulse_index;
    float range;
};
static_assert(sizeof(GpuLidarDirectHit) == 24);

// The records the host reads for the shader's counter: no more than the room
// for one per pulse, none for a counter that is not positive.
uint32_t lidar_direct_hit_count(int32_t counter, int32_t num_pulses) noexcept;

// Appends the first `count` hits as returns 1 of 1, their values copied bit
// for bit: (x, y, z, intensity, 1, 1, range, pulse index).
void append_direct_records(const std::vector<GpuLidarDirectHit>& raw, uint32_t count,
                           std::vector<lidar::LidarReturnRecord>& points);

}  // namespace tarn::vulkan
