// The reproducible float functions against the exactly rounded values (the
// long double library's, rounded once to float) over dense sweeps and at the
// special values of the C library (NaN, infinities, signed zeros, the ends of
// exp's range, odd and even integer powers of negative bases).

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/device/reproducible_math.h"

namespace {

using namespace tarn;

float from_bits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// Bit for bit, any NaN matching any NaN.
bool same(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// A long double rounded to float, infinite from half a unit past the largest
// float on (where a conversion is undefined).
float rounded(long double v) {
    if (std::fabs(v) >= 0x1.ffffffp127L) return std::signbit(v) ? -INFINITY : INFINITY;
    return static_cast<float>(v);
}

// Every 4099th float bit pattern of both signs: about a million arguments,
// finite, infinite and NaN, with subnormal exponentials and both ends of
// exp's range among them.
template <class Check>
void sweep_floats(Check check) {
    for (uint64_t b = 0; b <= 0xffffffffu; b += 4099) check(from_bits(static_cast<uint32_t>(b)));
}

TEST(ReproducibleMath, ExpAndLogAreTheExactlyRoundedValues) {
    int64_t exp_differing = 0, log_differing = 0;
    sweep_floats([&](float x) {
        const long double wide = x;
        exp_differing += !same(reproducible_expf(x), rounded(std::exp(wide)));
        log_differing += !same(reproducible_logf(x), rounded(std::log(wide)));
    });
    EXPECT_EQ(exp_differing, 0);
    EXPECT_EQ(log_differing, 0);
}

TEST(ReproducibleMath, PowIsTheExactlyRoundedValue) {
    int64_t differing = 0;
    auto check = [&](float x, float y) {
        differing += !same(reproducible_powf(x, y), rounded(std::pow(static_cast<long double>(x), y)));
    };
    // The callers' ranges: 10 to the Tetens exponent, and a fraction to 2.83.
    for (int i = -100000; i <= 100000; ++i) check(10.0f, static_cast<float>(i) * 1e-4f);
    for (int i = 0; i <= 100000; ++i) check(static_cast<float>(i) / 100000.0f, 2.83f);
    // Bases over the whole float range against exponents whose powers span it.
    uint32_t state = 12345u;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int i = 0; i < 100000; ++i) {
        const float x = from_bits(next() % 0x7f800000u);
        const float y = static_cast<float>(static_cast<int32_t>(next())) * (i % 2 ? 1e-8f : 1e-11f);
        check(x, y);
        check(-x, std::floor(y));
    }
    EXPECT_EQ(differing, 0);
}

TEST(ReproducibleMath, AcosAndAtan2AreTheExactlyRoundedValues) {
    int64_t differing = 0;
    for (uint32_t i = 0; i <= 200000; ++i) {
        const float u = static_cast<float>(i) / 200000.0f;
        differing += !same(reproducible_acosf(u), rounded(std::acos(static_cast<long double>(u))));
        differing += !same(reproducible_acosf(-u), rounded(std::acos(-static_cast<long double>(u))));
    }
    for (int i = 0; i < 200000; ++i) {
        const double angle = (i - 100000) * (3.141592653589793 / 100000) + 1e-6;
        for (const double r : {3.0, 1e-30, 1e30}) {
            const float y = static_cast<float>(r * std::sin(angle)), x = static_cast<float>(r * std::cos(angle));
            differing += !same(reproducible_atan2f(y, x), rounded(std::atan2(static_cast<long double>(y), x)));
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(ReproducibleMath, SpecialValuesAreTheCLibrarys) {
    const float inf = INFINITY, nan = NAN;
    const float specials[] = {0.0f,   -0.0f,  1.0f,        -1.0f,       0.5f,         -0.5f,   2.0f,    -2.0f,
                              3.0f,   -3.0f,  2.5f,        -2.5f,       inf,          -inf,    nan,     FLT_MAX,
                              -FLT_MAX, 1e-45f, -1e-45f,   FLT_MIN,     16777215.0f,  -16777215.0f, 16777218.0f,
                              -16777218.0f, 88.7228317f, 88.7228394f, -103.972076f, -103.972084f, 1e9f, -1e9f};
    for (const float x : specials) {
        const long double wx = x;
        EXPECT_TRUE(same(reproducible_expf(x), rounded(std::exp(wx)))) << "exp " << x;
        EXPECT_TRUE(same(reproducible_logf(x), rounded(std::log(wx)))) << "log " << x;
        for (const float y : specials) {
            const long double wy = y;
            EXPECT_TRUE(same(reproducible_powf(x, y), rounded(std::pow(wx, wy)))) << "pow " << x << ", " << y;
            EXPECT_TRUE(same(reproducible_atan2f(x, y), rounded(std::atan2(wx, wy)))) << "atan2 " << x << ", " << y;
        }
    }
    EXPECT_TRUE(std::isnan(reproducible_acosf(1.0000001f)));
    EXPECT_EQ(reproducible_acosf(1.0f), 0.0f);
    EXPECT_EQ(reproducible_acosf(-1.0f), 3.14159274f);
}

}  // namespace
