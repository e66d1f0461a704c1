#pragma once
// The single-precision trigonometry of turbid sampling, computed in double by
// a fixed sequence of IEEE operations (+, -, *, /, sqrt, floor) and rounded
// once to float by the caller. The C library's float functions differ from
// one another and from any device's by an ulp here and there (atan2f in a
// fifth of its arguments); these give the same bits wherever the same
// operations run, so device kernels reproduce the processor's candidates.
// The point test's atan2 is a cheaper float form of the same kind.
// The whole project builds without contraction into fused multiply-adds;
// device ports mark their arithmetic precise.

#include <cmath>

#include "common/device/host_device.h"

namespace tarn::turbid::sampling_detail {

inline constexpr double kSamplingPi = 3.14159265358979323846;
inline constexpr double kSamplingHalfPi = 1.57079632679489661923;
inline constexpr double kSamplingQuarterPi = 0.78539816339744830962;

// atan of t >= 0 (infinity included): reduced to |h| < 0.2 by the quarter
// turn and one halving, then a series whose terms fall below 1e-18.
TARN_HOST_DEVICE inline double sampling_atan_nonnegative(double t) {
    if (std::isinf(t)) return kSamplingHalfPi;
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
    if (shifted) a += kSamplingQuarterPi;
    if (inverted) a = kSamplingHalfPi - a;
    return a;
}

// atan2 of y >= 0 and x, not both zero.
TARN_HOST_DEVICE inline double sampling_atan2_upper(double y, double x) {
    if (x == 0.0) return kSamplingHalfPi;
    if (y == 0.0) return x > 0.0 ? 0.0 : kSamplingPi;
    const double a = sampling_atan_nonnegative(y / std::fabs(x));
    return x > 0.0 ? a : kSamplingPi - a;
}

// atan2 for the solid angles of the point test, which only asks on which side
// of a threshold far from its values their sum lies: float, within 2e-6
// radian, one quotient and a polynomial, with the C library's rules for
// signed zeros (a point in a triangle's plane outside it sees +-pi).
TARN_HOST_DEVICE inline float sampling_coarse_atan2(float y, float x) {
    constexpr float kPiF = 3.14159274f, kHalfPiF = 1.57079637f;
    const float ax = std::fabs(x), ay = std::fabs(y);
    float a;
    if (y == 0.0f) {
        a = std::signbit(x) ? kPiF : 0.0f;
    } else if (ax == 0.0f) {
        a = kHalfPiF;
    } else {
        const bool steep = ay > ax;
        const float r = steep ? ax / ay : ay / ax;
        const float r2 = r * r;
        float p = -0.01172120f;
        p = p * r2 + 0.05265332f;
        p = p * r2 - 0.11643287f;
        p = p * r2 + 0.19354346f;
        p = p * r2 - 0.33262347f;
        p = p * r2 + 0.99997726f;
        a = p * r;
        if (steep) a = kHalfPiF - a;
        if (x < 0.0f) a = kPiF - a;
    }
    return std::signbit(y) ? -a : a;
}

// acos of a float in [-1, 1]: the angle of (z, sqrt(1 - z^2)), the square
// taken exactly.
TARN_HOST_DEVICE inline float sampling_acos(float z) {
    const double s = std::sqrt((1.0 - double(z)) * (1.0 + double(z)));
    return float(sampling_atan2_upper(s, double(z)));
}

// sin and cos of a float angle in [0, 8]: reduced by the nearest multiple k
// of pi/2 (pi/2 split in three so that k times each part is exact) to
// |r| <= pi/4, then Taylor series to r^17 and r^18, whose remainders fall
// below 1e-19.
TARN_HOST_DEVICE inline void sampling_sin_cos(float angle, float& sine, float& cosine) {
    constexpr double kHalfPi1 = 1.5707963267341256;       // 33 bits
    constexpr double kHalfPi2 = 6.077100506303966e-11;    // 33 bits
    constexpr double kHalfPi3 = 2.0222662487959506e-21;
    const double x = double(angle);
    const double k = std::floor(x * 0.63661977236758134308 + 0.5);
    const double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
    const double r2 = r * r;
    double s = 1.0, c = 1.0;
    for (int n = 17; n >= 3; n -= 2) s = 1.0 - s * r2 / double(n * (n - 1));
    for (int n = 18; n >= 2; n -= 2) c = 1.0 - c * r2 / double(n * (n - 1));
    s = r * s;
    const int quadrant = int(k) & 3;
    const double sin_x = quadrant == 0 ? s : quadrant == 1 ? c : quadrant == 2 ? -s : -c;
    const double cos_x = quadrant == 0 ? c : quadrant == 1 ? -s : quadrant == 2 ? -c : s;
    sine = float(sin_x);
    cosine = float(cos_x);
}

}  // namespace tarn::turbid::sampling_detail
