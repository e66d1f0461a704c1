/*
 * Repacks six-float direct records as eight-float points behind those already in the output,
 * swapping range and pulse index.
 */
#include "optix/products/lidar_direct_records.h"

#include <stdexcept>

namespace tarn::optix::product::lidar_returns {

void append_direct_records(const std::vector<float>& direct, int32_t n, std::vector<float>& points) {
    if (n < 1) return;
    const std::size_t count = static_cast<std::size_t>(n);
    // Whole records are counted, so 13 floats hold 2; throwing here leaves the points unchanged.
    if (direct.size() / 6 < count) throw std::invalid_argument("LiDAR direct records buffer length mismatch");
    points.reserve(points.size() + count * 8);
    for (std::size_t i = 0; i < count; ++i) {
        const float* r = direct.data() + 6 * i;
        points.insert(points.end(), {r[0], r[1], r[2], r[3], 1.0f, 1.0f, r[5], r[4]});
    }
}

}  // namespace tarn::optix::product::lidar_returns
