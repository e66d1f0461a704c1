#pragma once
// Points and triangles of turbid boundaries as the sampler reads them: 32-bit
// floats, so that every backend starts from the same values. Plain aggregates
// that device code can share.

#include <array>
#include <cstdint>

namespace tarn::turbid::sampling_detail {

struct TurbidSamplingFloat3 {
    float x = 0;
    float y = 0;
    float z = 0;
};

// A world-space triangle corner as device kernels read it (w unused, 0).
struct TurbidSamplingFloat4 {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;
};

}  // namespace tarn::turbid::sampling_detail

namespace tarn::backend::turbid_sampling_debug_detail {

using turbid::sampling_detail::TurbidSamplingFloat3;
using TurbidSamplingTriangle = std::array<TurbidSamplingFloat3, 3>;

// One boundary triangle for the broad phase.
struct TriangleBounds {
    TurbidSamplingTriangle vertices;
    std::array<double, 3> bounds_min = {0, 0, 0};
    std::array<double, 3> bounds_max = {0, 0, 0};
    uint64_t triangle_index = 0;
};

}  // namespace tarn::backend::turbid_sampling_debug_detail
