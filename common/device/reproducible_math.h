#pragma once
// exp, log, pow, acos and atan2 of single-precision values, computed in
// double by a fixed sequence of IEEE operations (+, -, *, /, sqrt, and
// exponent fields read and written as bits) and rounded once to float. The C
// library's float functions and a device's differ from each other by an ulp
// or two here and there, enough to flip a solver's convergence test; these
// give the same bits wherever the same operations run, so a device kernel
// reproduces the processor's leaf models, solves, flags and bins. The double values lie within a few units of 2^-53 of the
// exact ones relative (pow: the error of its exponent y log x, up to 104
// times larger), so the floats are the exactly rounded results but where the
// exact value lies that close to a halfway point between two floats. The
// whole project builds without contraction into fused multiply-adds; the
// Vulkan shaders port these rule for rule (exp, log and pow in
// reproducible_math.glsl, acos and atan2 in double_math.glsl).

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"

namespace tarn {
namespace reproducible_math_detail {

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();
inline constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// ln 2 in two parts, the first of 32 bits so that an integer below 2^21 times
// it is exact; the 1.5 * 2^52 that rounds a double below 2^51 to an integer
// when added and taken away.
inline constexpr double kLn2Hi = 6.93147180369123816490e-01;
inline constexpr double kLn2Lo = 1.90821492927058770002e-10;
inline constexpr double kShifter = 6755399441055744.0;

TARN_HOST_DEVICE inline bool is_nan(float x) { return !(x == x); }

// 2^k for k within the exponents of normal doubles.
TARN_HOST_DEVICE inline double power_of_two(int k) {
    const uint64_t bits = static_cast<uint64_t>(k + 1023) << 52;
    double p;
    std::memcpy(&p, &bits, sizeof p);
    return p;
}

// exp(x) for -110 <= x <= 110: x = k ln 2 + r with |r| <= ln 2 / 2 (k the
// nearest integer to x / ln 2; ln 2 in its two parts), then the Taylor
// polynomial of degree 13, whose remainder is below 1e-17 of it, by Estrin's
// scheme (its terms paired, then the pairs by r^2, r^4 and r^8) for a short
// chain.
TARN_HOST_DEVICE inline double exp_moderate(double x) {
    constexpr double kLog2e = 1.4426950408889634;
    const double k = (x * kLog2e + kShifter) - kShifter;
    const double r = (x - k * kLn2Hi) - k * kLn2Lo;
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double r8 = r4 * r4;
    // 1 / n!, the quotients rounded as a division at run time rounds them.
    const double a0 = 1.0 + r;
    const double a1 = 1.0 / 2 + (1.0 / 6) * r;
    const double a2 = 1.0 / 24 + (1.0 / 120) * r;
    const double a3 = 1.0 / 720 + (1.0 / 5040) * r;
    const double a4 = 1.0 / 40320 + (1.0 / 362880) * r;
    const double a5 = 1.0 / 3628800 + (1.0 / 39916800) * r;
    const double a6 = 1.0 / 479001600 + (1.0 / 6227020800) * r;
    const double b0 = a0 + a1 * r2;
    const double b1 = a2 + a3 * r2;
    const double b2 = a4 + a5 * r2;
    const double c0 = b0 + b1 * r4;
    const double c1 = b2 + a6 * r4;
    return (c0 + c1 * r8) * power_of_two(static_cast<int>(k));
}

// log(x) for a positive normal finite x: x = m 2^e with m in [sqrt(1/2),
// sqrt(2)) from the bits, then 2 atanh(s) of s = (m - 1) / (m + 1), |s| <
// 0.172, as the series to s^21 (remainder below 1e-18 of it), plus e ln 2 in
// its two parts.
TARN_HOST_DEVICE inline double log_positive(double x) {
    constexpr uint64_t kFraction = (uint64_t{1} << 52) - 1;
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Past sqrt(2) (0x6a09e667f3bcd of the fraction) the mantissa is halved.
    const uint64_t halved = (bits & kFraction) > 0x6a09e667f3bcdULL ? 1 : 0;
    const int e = static_cast<int>(bits >> 52) - 1023 + static_cast<int>(halved);
    const uint64_t m_bits = (bits & kFraction) | ((uint64_t{1023} - halved) << 52);
    double m;
    std::memcpy(&m, &m_bits, sizeof m);
    const double s = (m - 1.0) / (m + 1.0);  // m - 1 exact
    const double z = s * s;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double z8 = z4 * z4;
    // 1 / (2n + 1) for the powers z^n, paired as exp's terms.
    const double a0 = 1.0 + (1.0 / 3) * z;
    const double a1 = 1.0 / 5 + (1.0 / 7) * z;
    const double a2 = 1.0 / 9 + (1.0 / 11) * z;
    const double a3 = 1.0 / 13 + (1.0 / 15) * z;
    const double a4 = 1.0 / 17 + (1.0 / 19) * z;
    const double b0 = a0 + a1 * z2;
    const double b1 = a2 + a3 * z2;
    const double b2 = a4 + (1.0 / 21) * z2;
    const double series = (b0 + b1 * z4) + b2 * z8;
    const double de = static_cast<double>(e);
    return de * kLn2Hi + ((2.0 * s) * series + de * kLn2Lo);
}

// The shared π: halved and quartered exactly, so each is the double nearest
// its exact value.
inline constexpr double kPi = kPiDouble;
inline constexpr double kHalfPi = 0.5 * kPiDouble;
inline constexpr double kQuarterPi = 0.25 * kPiDouble;

// atan of t >= 0 (infinity included): reduced to |h| < 0.2 by the quarter
// turn and one halving, then a series whose terms fall below 1e-18.
TARN_HOST_DEVICE inline double atan_nonnegative(double t) {
    if (std::isinf(t)) return kHalfPi;
    const bool inverted = t > 1.0;
    double u = inverted ? 1.0 / t : t;
    const bool shifted = u > 0.41421356237309504880;
    if (shifted) u = (u - 1.0) / (u + 1.0);
    const double h = u / (1.0 + std::sqrt(1.0 + u * u));
    const double h2 = h * h;
    // (-1)^k / (2k + 1), the quotients rounded as a division at run time rounds them.
    constexpr double kTerms[14] = {1.0,       -1.0 / 3,  1.0 / 5,  -1.0 / 7,  1.0 / 9,  -1.0 / 11, 1.0 / 13,
                                   -1.0 / 15, 1.0 / 17,  -1.0 / 19, 1.0 / 21, -1.0 / 23, 1.0 / 25,  -1.0 / 27};
    double series = 0.0;
    for (int k = 13; k >= 0; --k) series = series * h2 + kTerms[k];
    double a = 2.0 * h * series;
    if (shifted) a += kQuarterPi;
    if (inverted) a = kHalfPi - a;
    return a;
}

// atan2 of y >= 0 and x, not both zero.
TARN_HOST_DEVICE inline double atan2_upper(double y, double x) {
    if (x == 0.0) return kHalfPi;
    if (y == 0.0) return x > 0.0 ? 0.0 : kPi;
    const double a = atan_nonnegative(y / std::fabs(x));
    return x > 0.0 ? a : kPi - a;
}

// A double result of at most 0x1p129 rounded to float: past the largest float
// by half a unit or more it is infinite (a conversion would be undefined).
TARN_HOST_DEVICE inline float rounded_to_float(double d) {
    if (d >= 0x1.ffffffp127) return kInfinity;
    return static_cast<float>(d > static_cast<double>(FLT_MAX) ? static_cast<double>(FLT_MAX) : d);
}

// exp of a double argument into float: beyond 89 the result is infinite and
// below -104 it is below half the smallest subnormal float.
TARN_HOST_DEVICE inline float exp_to_float(double x) {
    if (x > 89.0) return kInfinity;
    if (x < -104.0) return 0.0f;
    return rounded_to_float(exp_moderate(x));
}

}  // namespace reproducible_math_detail

// e^x, with expf's special values: NaN for NaN, +inf past 88.7228317, +0
// for -inf and below -103.972, 1 for 0.
TARN_HOST_DEVICE inline float reproducible_expf(float x) {
    namespace d = reproducible_math_detail;
    if (d::is_nan(x)) return x;
    return d::exp_to_float(static_cast<double>(x));
}

// The natural logarithm, with logf's special values: NaN below 0 and for NaN,
// -inf for +-0, +inf for +inf, 0 for 1.
TARN_HOST_DEVICE inline float reproducible_logf(float x) {
    namespace d = reproducible_math_detail;
    if (!(x > 0.0f)) return x == 0.0f ? -d::kInfinity : d::kNan;
    if (x > FLT_MAX) return x;
    return static_cast<float>(d::log_positive(static_cast<double>(x)));
}

// x^y, with powf's special values (C99 Annex F): 1 for y = +-0 or x = 1
// (also with a NaN beside), NaN for a negative finite x with a non-integer y,
// and the signed zeros and infinities of zero and infinite operands.
TARN_HOST_DEVICE inline float reproducible_powf(float x, float y) {
    namespace d = reproducible_math_detail;
    if (y == 0.0f || x == 1.0f) return 1.0f;
    if (d::is_nan(x) || d::is_nan(y)) return x + y;
    const float ax = x < 0.0f ? -x : x;
    if (y > FLT_MAX || y < -FLT_MAX) {
        if (ax == 1.0f) return 1.0f;  // (-1)^+-inf
        return (ax > 1.0f) == (y > 0.0f) ? d::kInfinity : 0.0f;
    }
    // Finite floats from 2^24 on are even integers.
    const float ay = y < 0.0f ? -y : y;
    const bool y_integer = ay >= 16777216.0f || static_cast<float>(static_cast<int32_t>(y)) == y;
    const bool y_odd = ay < 16777216.0f && y_integer && (static_cast<int32_t>(y) & 1) != 0;
    uint32_t x_bits;
    std::memcpy(&x_bits, &x, sizeof x_bits);
    const bool negative = (x_bits >> 31) != 0 && y_odd;
    float magnitude;
    if (ax == 0.0f) {
        magnitude = y > 0.0f ? 0.0f : d::kInfinity;
    } else if (ax > FLT_MAX) {
        magnitude = y > 0.0f ? d::kInfinity : 0.0f;
    } else if (x < 0.0f && !y_integer) {
        return d::kNan;
    } else {
        magnitude = d::exp_to_float(static_cast<double>(y) * d::log_positive(static_cast<double>(ax)));
    }
    return negative ? -magnitude : magnitude;
}

// acos of a float in [-1, 1] (NaN outside): the angle of (z, sqrt(1 - z^2)),
// the square taken exactly.
TARN_HOST_DEVICE inline float reproducible_acosf(float z) {
    const double s = std::sqrt((1.0 - static_cast<double>(z)) * (1.0 + static_cast<double>(z)));
    return static_cast<float>(reproducible_math_detail::atan2_upper(s, static_cast<double>(z)));
}

// atan2 with atan2f's special values: NaN for NaN, +-0 or +-pi for a zero y
// by the sign of x (-0 counting as negative), +-pi/4 or +-3pi/4 for two
// infinities.
TARN_HOST_DEVICE inline float reproducible_atan2f(float y, float x) {
    namespace d = reproducible_math_detail;
    if (d::is_nan(x) || d::is_nan(y)) return x + y;
    uint32_t x_bits, y_bits;
    std::memcpy(&x_bits, &x, sizeof x_bits);
    std::memcpy(&y_bits, &y, sizeof y_bits);
    const float ay = y < 0.0f ? -y : y;
    double a;
    if (y == 0.0f)
        a = (x_bits >> 31) != 0 ? d::kPi : 0.0;
    else if (ay > FLT_MAX && (x > FLT_MAX || x < -FLT_MAX))
        a = x > 0.0f ? d::kQuarterPi : d::kPi - d::kQuarterPi;
    else
        a = d::atan2_upper(static_cast<double>(ay), static_cast<double>(x));
    return static_cast<float>((y_bits >> 31) != 0 ? -a : a);
}

}  // namespace tarn
