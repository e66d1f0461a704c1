// planck.glsl against the processor's planck_radiance on the same inputs:
// both compute in double and round once, so they agree to one unit in the
// last place of the float (the exponentials may differ in the last bit of
// the double).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "common/illumination/planck_radiance.h"
#include "lavapipe_device.h"
#include "probe_dispatch.h"

namespace {

class PlanckShader : public vulkan_test::LavapipeTest {};

uint32_t bits(float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return w;
}

float value(uint32_t w) {
    float v;
    std::memcpy(&v, &w, 4);
    return v;
}

TEST_F(PlanckShader, AgreesWithTheProcessorWithinOneUlp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::pair<float, float>> cases = {
        {10000.0f, 300.0f},  // the thermal infrared, 9.924e-3
        {8000.0f, 250.0f},   {12000.0f, 320.5f}, {3700.0f, 1000.0f},
        {500.0f, 300.0f},    // x about 96: tiny but positive
        {500.0f, 5800.0f},   // the sun's surface
        {1e7f, 300.0f},      // x below 0.35: the series form of exp(x) - 1
        {1e9f, 2.7f},
        {100.0f, 100.0f},    // x above 700: 0
        {10000.0f, 0.0f},    {10000.0f, -5.0f}, {0.0f, 300.0f}, {-10.0f, 300.0f},
        {nan, 300.0f},       {10000.0f, nan},
        {1e-5f, 1e15f},      // beyond float range: infinity
    };
    std::vector<uint32_t> inputs;
    for (const auto& [wavelength, temperature] : cases) inputs.insert(inputs.end(), {bits(wavelength), bits(temperature)});
    const auto out = vulkan_test::run_probe(context(), "planck_probe.spv",
                                            {inputs, std::vector<uint32_t>(cases.size(), 0xFFFFFFFFu)}, 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const float expected = tarn::planck_radiance(cases[i].first, cases[i].second);
        const float device = value(out[1][i]);
        SCOPED_TRACE(testing::Message() << cases[i].first << " nm, " << cases[i].second << " K");
        if (expected == 0.0f || std::isinf(expected)) {
            EXPECT_EQ(device, expected);
            continue;
        }
        EXPECT_GT(expected, 0.0f);
        EXPECT_LE(std::abs(static_cast<int64_t>(out[1][i]) - static_cast<int64_t>(bits(expected))), 1)
            << device << " vs " << expected;
    }
    EXPECT_NEAR(value(out[1][0]), 9.9240e-3f, 1e-7f);
}

}  // namespace
