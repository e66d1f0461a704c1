#pragma once
// The Vulkan backward image against the CPU module's on the same scene. The
// device draws the same per-pixel streams but carries throughput in float
// where the host uses double, so a path may part from its host twin at a
// roulette; images are compared within their Monte Carlo error: band means
// at 4 combined standard errors of the mean, pixels at 5.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/results/image_result.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward/backward_renderer.h"

namespace vulkan_test {

struct BandMean {
    double mean = 0.0;
    double standard_error = 0.0;  // of the image mean
};

inline BandMean band_mean(const tarn::backend::ImageResult& r, int32_t band) {
    BandMean m;
    const std::size_t pixels = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
    double variance = 0.0;
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::size_t e = p * static_cast<std::size_t>(r.channels) + static_cast<std::size_t>(band);
        m.mean += r.radiance[e];
        variance += static_cast<double>(r.standard_error[e]) * r.standard_error[e];
    }
    m.mean /= static_cast<double>(pixels);
    m.standard_error = std::sqrt(variance) / static_cast<double>(pixels);
    return m;
}

inline void expect_same_means(const tarn::backend::ImageResult& cpu, const tarn::backend::ImageResult& gpu) {
    ASSERT_EQ(cpu.native_error_flags, 0);
    ASSERT_EQ(gpu.native_error_flags, 0);
    ASSERT_EQ(gpu.radiance.size(), cpu.radiance.size());
    for (int32_t b = 0; b < cpu.channels; ++b) {
        const BandMean c = band_mean(cpu, b), g = band_mean(gpu, b);
        const double sigma = std::hypot(c.standard_error, g.standard_error);
        EXPECT_GT(c.mean, 0.0);
        EXPECT_NEAR(g.mean, c.mean, 4.0 * sigma + 1e-6 * c.mean) << "band " << b;
    }
    // Each pixel too, at 5 sigma over the few hundred values: a fault confined
    // to a corner of the image or to one surface model shows there.
    for (std::size_t e = 0; e < cpu.radiance.size(); ++e) {
        const double sigma = std::hypot(cpu.standard_error[e], gpu.standard_error[e]);
        EXPECT_NEAR(gpu.radiance[e], cpu.radiance[e], 5.0 * sigma + 1e-5 * cpu.radiance[e]) << "value " << e;
    }
}

inline tarn::backend::ImageResult render_cpu(const tarn::embree::EmbreeSceneManager& s, int32_t spp,
                                             int32_t max_depth) {
    tarn::requests::BackwardRequest r;
    r.spp = spp;
    r.max_depth = max_depth;
    r.products.standard_error = true;
    return tarn::embree::render_backward(s, r);
}

}  // namespace vulkan_test
