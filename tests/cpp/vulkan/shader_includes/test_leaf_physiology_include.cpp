// leaf_physiology.glsl's float functions against the processor on the same
// inputs: quotients and roots are the IEEE float operations; exp and pow are
// the exact values rounded once to float, also where a quotient feeds the
// exponential (the compiler would otherwise take the quotient's unrounded
// double), and so within a unit in the last place of the C library's.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "../lavapipe_device.h"
#include "../probe_dispatch.h"

namespace {

class LeafPhysiologyInclude : public vulkan_test::LavapipeTest {};

float rounded_exp(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }

float ulps(float a, float b) { return std::fabs(a - b) / std::fabs(std::nextafter(b, INFINITY) - b); }

TEST_F(LeafPhysiologyInclude, FloatFunctionsAreTheProcessorsRoundedOnce) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> exponent(-20.0f, 20.0f), base(1e-3f, 50.0f), power(0.5f, 3.0f);
    const int n = 4096;
    std::vector<float> inputs;
    for (int i = 0; i < n; ++i) inputs.insert(inputs.end(), {i % 2 ? exponent(rng) : base(rng), power(rng)});
    std::vector<uint32_t> words(inputs.size());
    std::memcpy(words.data(), inputs.data(), 4 * inputs.size());
    const vulkan_test::Probe probe(context(), "leaf_math_probe.spv", 2);
    const std::vector<uint32_t> out_words = probe.run({words, std::vector<uint32_t>(5 * n, 0)}, n / 64)[1];
    std::vector<float> out(out_words.size());
    std::memcpy(out.data(), out_words.data(), 4 * out.size());
    for (int i = 0; i < n; ++i) {
        const float x = inputs[2 * i], y = inputs[2 * i + 1];
        const float* o = &out[5 * i];
        SCOPED_TRACE(testing::Message() << "x " << x << ", y " << y);
        EXPECT_EQ(o[0], rounded_exp(x));
        EXPECT_LE(ulps(o[0], std::exp(x)), 1.0f);
        if (x > 0.0f) {
            EXPECT_EQ(o[1], static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y))));
            EXPECT_LE(ulps(o[1], std::pow(x, y)), 1.0f);
            EXPECT_EQ(o[3], std::sqrt(x));
        }
        EXPECT_EQ(o[2], x / y);
        EXPECT_EQ(o[4], rounded_exp(x / y));
    }
}

}  // namespace
