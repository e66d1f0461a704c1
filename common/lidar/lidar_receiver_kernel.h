#pragma once
// The LiDAR receiver response: the emitted pulse as a Gaussian over range
// bins, convolved with every pulse's raw waveform bin by bin and band by band.

#include <cstdint>
#include <vector>

namespace tarn::lidar {

// Kernels wider than this many taps are refused: they would cost more memory
// and time than any range window they could sensibly be applied to.
inline constexpr int32_t kMaxLidarReceiverTaps = 1 << 24;

struct LidarGaussianKernelV1 {
    float sigma_m = 0.0f;    // standard deviation of the received pulse in range, metres
    int32_t half_width = 0;  // the taps span bin offsets -half_width .. +half_width
    std::vector<float> weights;  // 2 half_width + 1 taps summing to 1; tap k is offset k - half_width
};

namespace lidar_receiver {

// Throws std::invalid_argument when the pulse width or the bin width is not
// finite and positive (or the width is too small to form a kernel), and
// std::overflow_error when the kernel would exceed kMaxLidarReceiverTaps.
LidarGaussianKernelV1 compile(float pulse_fwhm_ns, float range_resolution);

// Replaces `waveform` (num_pulses x num_bins x num_wavelengths, pulse-major,
// then bin, then band) by its convolution with the kernel. Taps that fall
// outside the range window are dropped without renormalisation. Pulses are
// split in contiguous blocks over an OpenMP team (one thread below 1024
// pulses); the result does not depend on the thread count. Throws
// std::invalid_argument for negative counts, a buffer of another length or a
// kernel whose tap count does not match its half width.
void apply(std::vector<float>& waveform, int32_t num_pulses, int32_t num_bins, int32_t num_wavelengths,
           const LidarGaussianKernelV1& kernel);

}  // namespace lidar_receiver
}  // namespace tarn::lidar
