// Kernels of the LiDAR receiver response: the active range of each pulse,
// then the convolution of each bin inside it.
#include "optix/kernels/receiver_response.h"

#include <stdexcept>

#include "common/lidar/lidar_pulse_response.h"
#include "optix/kernels/kernel_entry.h"

namespace tarn::optix::response::lidar_receiver {
namespace {

constexpr uint32_t kThreads = 256;

struct ActiveRangeArguments {
    const float* raw;
    int32_t* active_ranges;
    int32_t n_bins;
    int32_t num_wavelengths;
};

// One pulse: a bin is active when any band received more than 0.
TARN_HOST_DEVICE inline void find_active_range(uint32_t p, const ActiveRangeArguments& a) {
    int32_t first = a.n_bins;
    int32_t last = -1;
    if (a.num_wavelengths >= 1 && a.n_bins >= 1) {
        const float* pulse = a.raw + int64_t{p} * a.n_bins * a.num_wavelengths;
        for (int32_t b = 0; b < a.n_bins; ++b) {
            bool active = false;
            for (int32_t w = 0; w < a.num_wavelengths; ++w) active = active || pulse[int64_t{b} * a.num_wavelengths + w] > 0.0f;
            if (active) {
                last = b;
                if (first > b) first = b;
            }
        }
    }
    a.active_ranges[2 * int64_t{p}] = first;
    a.active_ranges[2 * int64_t{p} + 1] = last;
}

struct ConvolveArguments {
    const float* raw;
    float* convolved;
    const float* kernel;
    const int32_t* active_ranges;
    int32_t n_bins;
    int32_t num_wavelengths;
    int32_t half;
};

// One (pulse, bin): only bins within the pulse's active range widened by the
// half width are written.
TARN_HOST_DEVICE inline void convolve_active_bin(uint32_t i, const ConvolveArguments& a) {
    const int64_t p = i / static_cast<uint32_t>(a.n_bins);
    const int32_t b = static_cast<int32_t>(i % static_cast<uint32_t>(a.n_bins));
    const int32_t first = a.active_ranges[2 * p];
    const int32_t last = a.active_ranges[2 * p + 1];
    if (last < first || a.num_wavelengths < 1) return;
    const int64_t lo = int64_t{first} - a.half > 0 ? int64_t{first} - a.half : 0;
    const int64_t hi = int64_t{last} + a.half < int64_t{a.n_bins} - 1 ? int64_t{last} + a.half : int64_t{a.n_bins} - 1;
    if (b < lo || b > hi) return;
    const int64_t stride = int64_t{a.n_bins} * a.num_wavelengths;
    lidar::convolve_bin(a.raw + p * stride, a.kernel, a.half, b, a.n_bins, a.num_wavelengths,
                        a.convolved + p * stride + int64_t{b} * a.num_wavelengths);
}

TARN_KERNEL_1D(find_active_ranges, ActiveRangeArguments, find_active_range)
TARN_KERNEL_1D(convolve_active_waveform, ConvolveArguments, convolve_active_bin)

}  // namespace

cuda::Status launch(const float* raw, float* convolved, const float* kernel, int32_t* active_ranges,
                    int32_t num_pulses, int32_t n_bins, int32_t num_wavelengths, int32_t half, cuda::Stream stream) {
    if (num_pulses < 0 || n_bins < 0 || num_wavelengths < 0) {
        throw std::invalid_argument("LiDAR waveform counts must be non-negative");
    }
    const uint64_t total_bins = static_cast<uint64_t>(num_pulses) * static_cast<uint64_t>(n_bins);
    cuda::check_kernel_items(total_bins, "LiDAR pulse bin count");
    cuda::Status status = find_active_ranges(static_cast<uint32_t>(num_pulses), kThreads, stream,
                                             {raw, active_ranges, n_bins, num_wavelengths});
    if (status != cuda::kSuccess) return status;
    return convolve_active_waveform(static_cast<uint32_t>(total_bins), kThreads, stream,
                                    {raw, convolved, kernel, active_ranges, n_bins, num_wavelengths, half});
}

}  // namespace tarn::optix::response::lidar_receiver
