// The shaders' float functions against the processor's on the same inputs:
// quotients and roots are the IEEE float operations; exp, log, pow, acos and
// atan2 are the processor's own (common/device/reproducible_math.h), bit for
// bit, also where a quotient feeds the exponential (the compiler would
// otherwise take the quotient's unrounded double), and at the special values
// of the C library. The test device flushes subnormal floats to zero, so
// arguments and results among them are left out.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "../lavapipe_device.h"
#include "../probe_dispatch.h"
#include "common/device/reproducible_math.h"

namespace {

class LeafPhysiologyInclude : public vulkan_test::LavapipeTest {};

bool subnormal(float v) { return v != 0.0f && std::fabs(v) < FLT_MIN; }

// Bit for bit, any NaN matching any NaN.
bool same(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(LeafPhysiologyInclude, FloatFunctionsAreTheProcessors) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> exponent(-20.0f, 20.0f), base(1e-3f, 50.0f), power(0.5f, 3.0f),
        cosine(-1.0f, 1.0f);
    std::vector<float> inputs;
    for (int i = 0; i < 4096; ++i) inputs.insert(inputs.end(), {i % 2 ? exponent(rng) : base(rng), power(rng)});
    for (int i = 0; i < 1024; ++i) inputs.insert(inputs.end(), {cosine(rng), cosine(rng)});
    const float specials[] = {0.0f,  -0.0f, 1.0f,  -1.0f,     0.5f,     -2.0f,       3.0f,        -3.0f,
                              2.83f, 10.0f, INFINITY, -INFINITY, NAN,   16777218.0f, 88.7228317f, 88.7228394f};
    for (const float x : specials)
        for (const float y : specials) inputs.insert(inputs.end(), {x, y});
    while (inputs.size() % 128 != 0) inputs.insert(inputs.end(), {1.0f, 1.0f});
    const std::size_t n = inputs.size() / 2;
    std::vector<uint32_t> words(inputs.size());
    std::memcpy(words.data(), inputs.data(), 4 * inputs.size());
    const vulkan_test::Probe probe(context(), "leaf_math_probe.spv", 2);
    const std::vector<uint32_t> out_words =
        probe.run({words, std::vector<uint32_t>(8 * n, 0)}, static_cast<uint32_t>(n / 64))[1];
    std::vector<float> out(out_words.size());
    std::memcpy(out.data(), out_words.data(), 4 * out.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float x = inputs[2 * i], y = inputs[2 * i + 1];
        const float* o = &out[8 * i];
        const float expected[8] = {tarn::reproducible_expf(x),
                                   tarn::reproducible_powf(x, y),
                                   x / y,
                                   std::sqrt(x),
                                   tarn::reproducible_expf(x / y),
                                   tarn::reproducible_logf(x),
                                   tarn::reproducible_acosf(x),
                                   tarn::reproducible_atan2f(x, y)};
        for (int k = 0; k < 8; ++k) {
            if (subnormal(expected[k]) || subnormal(x / y)) continue;
            EXPECT_TRUE(same(o[k], expected[k])) << "output " << k << " of x " << x << ", y " << y << ": " << o[k]
                                                 << " against " << expected[k];
        }
    }
}

}  // namespace
