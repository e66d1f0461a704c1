/*
 * Turns a pulse width in time into normalised Gaussian taps over range bins, and convolves
 * waveforms with them. compile() derives the width in metres, cuts the curve just beyond three
 * standard deviations and scales the taps; apply() checks the buffer sizes, then fills a second
 * buffer through convolve_bin and moves it over the input. Both rely on tap i + half_width
 * belonging to bin offset i.
 */
#include "common/lidar/lidar_receiver_kernel.h"

#include "common/lidar/lidar_pulse_response.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarn::lidar::lidar_receiver {

LidarGaussianKernelV1 compile(float pulse_fwhm_ns, float range_resolution) {
    if (!std::isfinite(pulse_fwhm_ns) || !(pulse_fwhm_ns > 0.0f))
        throw std::invalid_argument("LiDAR pulse_fwhm_ns must be finite and positive");
    if (!std::isfinite(range_resolution) || !(range_resolution > 0.0f))
        throw std::invalid_argument("LiDAR range_resolution must be finite and positive");

    LidarGaussianKernelV1 k;
    // Light covers 0.29979247 m per ns, halved for the two-way path; 2.35482
    // is the ratio of full width at half maximum to standard deviation.
    k.sigma_m = pulse_fwhm_ns * 0.29979247f * 0.5f / 2.35482f;
    const float variance = k.sigma_m * k.sigma_m;
    // A tiny width can pass the first test and still square to zero, which would make the centre
    // tap 0 / 0; a huge one can square to infinity.
    if (!(variance > 0.0f) || !std::isfinite(variance))
        throw std::invalid_argument("LiDAR pulse_fwhm_ns must be finite and positive");
    const float reach = k.sigma_m * 3.0f / range_resolution;
    constexpr float kMaxHalfWidth = static_cast<float>((kMaxLidarReceiverTaps - 1) / 2 - 1);
    // Tested as a float, because converting an infinite or too large reach to int32_t would be
    // undefined.
    if (!(reach < kMaxHalfWidth))
        throw std::overflow_error("LiDAR receiver kernel exceeds " + std::to_string(kMaxLidarReceiverTaps) + " taps");
    // A 10 ns pulse has sigma_m of about 0.637 m; with 0.5 m bins the reach is 3.82, so half_width
    // is 4 and there are 9 taps.
    k.half_width = static_cast<int32_t>(reach) + 1;

    const int32_t h = k.half_width;
    k.weights.resize(static_cast<std::size_t>(2 * h + 1));
    float sum = 0.0f;
    for (int32_t i = -h; i <= h; ++i) {
        const float x = static_cast<float>(i) * range_resolution;
        const float w = std::exp(-0.5f * x * x / variance);
        k.weights[static_cast<std::size_t>(i + h)] = w;
        sum += w;
    }
    // The centre tap is exp(0) = 1 before scaling, so the sum cannot be zero.
    for (float& w : k.weights) w /= sum;
    return k;
}

void apply(std::vector<float>& waveform, int32_t num_pulses, int32_t num_bins, int32_t num_wavelengths,
           const LidarGaussianKernelV1& kernel) {
    if (num_pulses < 0 || num_bins < 0 || num_wavelengths < 0)
        throw std::invalid_argument("LiDAR waveform counts must be non-negative");
    const std::size_t stride = static_cast<std::size_t>(num_bins) * static_cast<std::size_t>(num_wavelengths);
    if (waveform.size() != static_cast<std::size_t>(num_pulses) * stride)
        throw std::invalid_argument("LiDAR waveform buffer length mismatch");
    const int32_t h = kernel.half_width;
    // Widened to 64 bits so that doubling a large half width cannot overflow. A negative half
    // width skips both this test and the convolution, and the waveform becomes all zeros.
    if (h >= 0 && kernel.weights.size() != static_cast<std::size_t>(2 * static_cast<int64_t>(h) + 1))
        throw std::invalid_argument("LiDAR receiver kernel buffer length mismatch");

    // Each bin reads raw neighbours on both sides, so writing in place would feed convolved values
    // into later bins.
    std::vector<float> out(waveform.size(), 0.0f);
    if (h >= 0) {
        const float* in = waveform.data();
        const float* taps = kernel.weights.data();
        const std::size_t wl = static_cast<std::size_t>(num_wavelengths);
#pragma omp parallel for schedule(static) if (num_pulses >= 1024)
        for (int32_t p = 0; p < num_pulses; ++p) {
            const float* src = in + static_cast<std::size_t>(p) * stride;
            float* dst = out.data() + static_cast<std::size_t>(p) * stride;
            for (int32_t j = 0; j < num_bins; ++j) {
                convolve_bin(src, taps, h, j, num_bins, num_wavelengths, dst + static_cast<std::size_t>(j) * wl);
            }
        }
    }
    waveform = std::move(out);
}

}  // namespace tarn::lidar::lidar_receiver
