#pragma once
// The forward grid's entry (without the band) of a point, for the CPU run and
// the device programs alike: cells of cx by cy clamp to the border, heights
// below or above the layers go to the first or last layer.

#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/vector_types.h"

namespace tarn::transport {

struct ForwardGrid {
    int32_t nx = 1, ny = 1, layers = 1;
    const float* layer_heights = nullptr;  // layers + 1 values
    float cx = 1.0f, cy = 1.0f;            // cell size

    TARN_HOST_DEVICE int64_t cell_index(const float3& p) const noexcept {
        const int32_t ix = clamp_cell(static_cast<int32_t>(std::trunc(p.x / cx)), nx);
        const int32_t iy = clamp_cell(static_cast<int32_t>(std::trunc(p.y / cy)), ny);
        int32_t l = p.z < layer_heights[0] ? 0 : layers - 1;
        for (int32_t k = 0; k < layers; ++k) {
            if (layer_heights[k] <= p.z && p.z < layer_heights[k + 1]) {
                l = k;
                break;
            }
        }
        return (static_cast<int64_t>(l) * ny + iy) * nx + ix;
    }

private:
    TARN_HOST_DEVICE static int32_t clamp_cell(int32_t i, int32_t n) noexcept {
        return i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
    }
};

}  // namespace tarn::transport
