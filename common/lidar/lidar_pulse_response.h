#pragma once
// Per-pulse rules of the LiDAR receiver response and return extraction that
// the CPU loops and the device kernels share: the convolution of one range
// bin, the band sum of a bin, the peak test and a return's range. Plain
// float arithmetic in a fixed order (no fused multiply-adds in either
// build), so both give the same bits.
//
// A pulse's waveform is num_bins x num_wavelengths floats, bin-major.

#include <cstdint>

#include "common/device/host_device.h"

namespace tarn::lidar {

// Writes to `out` (num_wavelengths floats) the convolution of bin `bin` with
// the 2 half + 1 taps (tap k for bin offset k - half): per band the sum over
// the bins of the window inside [0, num_bins), in increasing bin order,
// starting from 0. A negative half leaves zeros.
TARN_HOST_DEVICE inline void convolve_bin(const float* pulse, const float* taps, int32_t half, int32_t bin,
                                          int32_t num_bins, int32_t num_wavelengths, float* out) {
    for (int32_t w = 0; w < num_wavelengths; ++w) out[w] = 0.0f;
    if (half < 0) return;
    const int64_t lo = int64_t{bin} - half > 0 ? int64_t{bin} - half : 0;
    const int64_t hi = int64_t{bin} + half < int64_t{num_bins} - 1 ? int64_t{bin} + half : int64_t{num_bins} - 1;
    for (int64_t l = lo; l <= hi; ++l) {
        const float t = taps[half + (l - bin)];
        const float* row = pulse + l * num_wavelengths;
        for (int32_t w = 0; w < num_wavelengths; ++w) out[w] += t * row[w];
    }
}

// The band sum S of bin `bin`, added in increasing band order from 0.
TARN_HOST_DEVICE inline float summed_bin(const float* pulse, int32_t bin, int32_t num_wavelengths) {
    const float* row = pulse + int64_t{bin} * num_wavelengths;
    float s = 0.0f;
    for (int32_t w = 0; w < num_wavelengths; ++w) s += row[w];
    return s;
}

// Bin b is a return when S(b) > S(b - 1), S(b) >= S(b + 1) and
// S(b) > threshold: a flat top yields one return, at its first bin; a NaN
// never does.
TARN_HOST_DEVICE inline bool is_return_peak(float before, float s, float after, float threshold) {
    return s > before && s >= after && s > threshold;
}

// Range of bin `bin`: its centre, in metres from the pulse origin.
TARN_HOST_DEVICE inline float return_range(int32_t bin, float range_resolution, float min_range) {
    return (static_cast<float>(bin) + 0.5f) * range_resolution + min_range;
}

// Writes the 8-float return record (x, y, z, intensity, return number,
// returns of the pulse, range, pulse index) of return n (0-based) at `range`
// along the pulse.
TARN_HOST_DEVICE inline void write_return_record(float* record, const float* origin, const float* direction,
                                                 float range, float intensity, int32_t n, int32_t count,
                                                 int32_t pulse) {
    record[0] = origin[0] + direction[0] * range;
    record[1] = origin[1] + direction[1] * range;
    record[2] = origin[2] + direction[2] * range;
    record[3] = intensity;
    record[4] = static_cast<float>(n + 1);
    record[5] = static_cast<float>(count);
    record[6] = range;
    record[7] = static_cast<float>(pulse);
}

// Calls emit(n, bin) for the returns among bins first .. last (clamped to
// 1 .. num_bins - 2, where both neighbours exist), nearest first, at most
// max_returns of them; `sum(b)` gives S(b). Returns their count.
template <class Sum, class Emit>
TARN_HOST_DEVICE inline int32_t scan_returns(const Sum& sum, int32_t first, int32_t last, int32_t num_bins,
                                             float threshold, int32_t max_returns, const Emit& emit) {
    const int32_t start = first > 1 ? first : 1;
    const int32_t end = last < num_bins - 2 ? last : num_bins - 2;
    int32_t count = 0;
    for (int32_t b = start; b <= end && count < max_returns; ++b) {
        if (is_return_peak(sum(b - 1), sum(b), sum(b + 1), threshold)) emit(count++, b);
    }
    return count;
}

}  // namespace tarn::lidar
