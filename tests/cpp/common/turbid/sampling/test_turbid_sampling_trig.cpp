// The sampler's own trigonometry: sin and cos rounded as the exact values
// round (checked against the double library, rounded to float); the point
// test's atan2 within 2e-6 radian, with the C library's signed zeros.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "common/turbid/sampling/turbid_sampling_trig.h"

namespace {

using namespace tarn::turbid::sampling_detail;

TEST(TurbidSamplingTrig, SinCosAreRoundedFromTheExactValues) {
    int differing = 0;
    for (uint32_t i = 0; i <= 200000; ++i) {
        const float u = float(i) / 200000.0f;
        const float angle = u * 6.2831855f;
        float s, c;
        sampling_sin_cos(angle, s, c);
        differing += s != float(std::sin(double(angle))) || c != float(std::cos(double(angle)));
    }
    EXPECT_EQ(differing, 0);
}

TEST(TurbidSamplingTrig, CoarseAtan2IsCloseAndKeepsSignedZeros) {
    double worst = 0;
    for (int i = 0; i < 3600; ++i) {
        const double theta = (i - 1800) * (3.141592653589793 / 1800) + 1e-4;
        const float y = float(std::sin(theta) * 3), x = float(std::cos(theta) * 3);
        worst = std::fmax(worst, std::fabs(sampling_coarse_atan2(y, x) - std::atan2(double(y), double(x))));
    }
    EXPECT_LT(worst, 2e-6);
    struct Case {
        float y, x, expected;
    };
    for (const Case& c : {Case{0.0f, 1.0f, 0.0f}, Case{-0.0f, 1.0f, -0.0f}, Case{0.0f, -1.0f, 3.14159274f},
                          Case{-0.0f, -1.0f, -3.14159274f}, Case{0.0f, -0.0f, 3.14159274f}, Case{2.0f, 0.0f, 1.57079637f},
                          Case{-2.0f, -0.0f, -1.57079637f}}) {
        const float a = sampling_coarse_atan2(c.y, c.x);
        EXPECT_EQ(a, c.expected) << c.y << ", " << c.x;
        EXPECT_EQ(std::signbit(a), std::signbit(c.expected)) << c.y << ", " << c.x;
    }
}

}  // namespace
