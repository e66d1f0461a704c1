/*
 * Tests the Gaussian that models the receiver's pulse width along range, and its convolution with
 * sampled waveforms. compile turns a pulse width in nanoseconds and a bin size in metres into a
 * symmetric, normalised set of taps; apply then smears a flat buffer in place, separately for each
 * pulse and band. The tests compare the taps with the closed form, feed in single spikes to read
 * them back, and require identical output for one and eight threads.
 */
#include "common/lidar/lidar_receiver_kernel.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "common/sampling/pcg32.h"

namespace {

using tarn::lidar::LidarGaussianKernelV1;
namespace lidar_receiver = tarn::lidar::lidar_receiver;

TEST(LidarReceiverKernel, DefaultKernelIsTheNormalisedGaussianOfThePulseWidth) {
    const LidarGaussianKernelV1 k = lidar_receiver::compile(4.0f, 0.15f);
    // 4 ns of light, halved for the round trip, over the FWHM-to-sigma ratio.
    const double sigma = 4.0 * 0.299792458 * 0.5 / (2.0 * std::sqrt(2.0 * std::log(2.0)));
    EXPECT_NEAR(k.sigma_m, sigma, 1e-5);
    EXPECT_NEAR(k.sigma_m, 0.254620, 1e-6);
    // Six taps on each side reach 6 x 0.15 = 0.9 m, about 3.5 sigma; with the centre tap that
    // makes 13.
    ASSERT_EQ(k.half_width, 6);
    ASSERT_EQ(k.weights.size(), 13u);
    EXPECT_NEAR(std::accumulate(k.weights.begin(), k.weights.end(), 0.0), 1.0, 1e-6);
    EXPECT_NEAR(k.weights[6], 0.235046, 1e-6);
    double norm = 0.0;
    for (int i = -6; i <= 6; ++i) norm += std::exp(-0.5 * std::pow(i * 0.15 / sigma, 2));
    for (int i = -6; i <= 6; ++i) {
        // Exact equality is intended here: mirrored taps must be the same float, not just close.
        EXPECT_EQ(k.weights[6 + i], k.weights[6 - i]);
        EXPECT_NEAR(k.weights[6 + i], std::exp(-0.5 * std::pow(i * 0.15 / sigma, 2)) / norm, 1e-6);
    }
}

TEST(LidarReceiverKernel, RefusesWidthsThatCannotFormAKernel) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // 1e-30 is positive and finite, yet still refused as a width, so a sign and finiteness check
    // alone is not enough.
    for (const float fwhm : {0.0f, -4.0f, nan, inf, 1e-30f})
        EXPECT_THROW(lidar_receiver::compile(fwhm, 0.15f), std::invalid_argument) << fwhm;
    for (const float dr : {0.0f, -0.15f, nan, inf}) EXPECT_THROW(lidar_receiver::compile(4.0f, dr), std::invalid_argument);
    // A valid but tiny step has its own exception type: reaching even one sigma would take about
    // 2.5e8 taps on each side.
    EXPECT_THROW(lidar_receiver::compile(4.0f, 1e-9f), std::overflow_error);
}

TEST(LidarReceiverKernel, ConvolutionReproducesTheTapsAndLosesThemAtTheWindowEnds) {
    const LidarGaussianKernelV1 k = lidar_receiver::compile(4.0f, 0.15f);
    const int bins = 40, bands = 2;
    std::vector<float> w(2 * bins * bands, 0.0f);
    // The layout is pulse, then bin, then band, so this spike lands at index (0 + 20) x 2 + 1 =
    // 41.
    w[(0 * bins + 20) * bands + 1] = 2.0f;  // pulse 0: mid-window, band 1
    w[(1 * bins + 0) * bands + 0] = 1.0f;   // pulse 1: first bin, band 0
    lidar_receiver::apply(w, 2, bins, bands, k);
    for (int j = 0; j < bins; ++j) {
        const int off = j - 20;
        EXPECT_FLOAT_EQ(w[(0 * bins + j) * bands + 1], std::abs(off) <= 6 ? 2.0f * k.weights[6 + off] : 0.0f) << j;
        EXPECT_EQ(w[(0 * bins + j) * bands + 0], 0.0f);
        // The half of the kernel before bin 0 is cut off, neither renormalised nor wrapped into
        // pulse 0, whose last bins are checked to stay zero.
        EXPECT_FLOAT_EQ(w[(1 * bins + j) * bands + 0], j <= 6 ? k.weights[6 - j] : 0.0f) << j;
        EXPECT_EQ(w[(1 * bins + j) * bands + 1], 0.0f);
    }
    // One pulse of 3 bins and 2 bands needs 6 values, so 5 must be refused.
    std::vector<float> short_buffer(5);
    EXPECT_THROW(lidar_receiver::apply(short_buffer, 1, 3, 2, k), std::invalid_argument);
}

TEST(LidarReceiverKernel, ConvolutionDoesNotDependOnTheThreadCount) {
    const LidarGaussianKernelV1 k = lidar_receiver::compile(4.0f, 0.15f);
    const int pulses = 1500, bins = 50, bands = 3;
    std::vector<float> input(static_cast<std::size_t>(pulses) * bins * bands);
    tarn::RNG rng;
    rng.seed(7, 1);
    for (float& v : input) v = rng.next_float();
    // Read before the first change, because omp_set_num_threads affects later tests in the same
    // process.
    const int saved = omp_get_max_threads();
    std::vector<float> one = input, eight = input;
    omp_set_num_threads(1);
    lidar_receiver::apply(one, pulses, bins, bands, k);
    omp_set_num_threads(8);
    lidar_receiver::apply(eight, pulses, bins, bands, k);
    omp_set_num_threads(saved);
    EXPECT_EQ(one, eight);
}

}  // namespace
