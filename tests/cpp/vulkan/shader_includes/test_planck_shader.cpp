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
#include "../lavapipe_device.h"
#include "../probe_dispatch.h"

namespace {

class PlanckShader : public vulkan_test::LavapipeTest {};

// The floats' words, for a probe's buffer, and back.
std::vector<uint32_t> words_of(const std::vector<float>& values) {
    std::vector<uint32_t> out(values.size());
    std::memcpy(out.data(), values.data(), 4 * values.size());
    return out;
}

std::vector<float> floats_of(const std::vector<uint32_t>& words) {
    std::vector<float> out(words.size());
    std::memcpy(out.data(), words.data(), 4 * words.size());
    return out;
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
    std::vector<float> inputs;
    for (const auto& [wavelength, temperature] : cases) inputs.insert(inputs.end(), {wavelength, temperature});
    const vulkan_test::Probe probe(context(), "planck_probe.spv", 2);
    const std::vector<float> device =
        floats_of(probe.run({words_of(inputs), std::vector<uint32_t>(cases.size(), 0xFFFFFFFFu)}, 1)[1]);
    const float infinity = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const float expected = tarn::planck_radiance(cases[i].first, cases[i].second);
        SCOPED_TRACE(testing::Message() << cases[i].first << " nm, " << cases[i].second << " K");
        if (expected == 0.0f || std::isinf(expected)) {
            EXPECT_EQ(device[i], expected);
            continue;
        }
        EXPECT_GT(expected, 0.0f);
        EXPECT_TRUE(device[i] == expected || device[i] == std::nextafter(expected, 0.0f) ||
                    device[i] == std::nextafter(expected, infinity))
            << device[i] << " vs " << expected;
    }
    EXPECT_NEAR(device[0], 9.9240e-3f, 1e-7f);
}

}  // namespace
