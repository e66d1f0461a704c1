#pragma once
// The single-precision trigonometry of turbid sampling, computed in double by
// a fixed sequence of IEEE operations (+, -, *, /, floor) and rounded once to
// float by the caller. The C library's float functions differ from one
// another and from any device's by an ulp here and there (atan2f in a fifth
// of its arguments); these give the same bits wherever the same operations
// run, so device kernels reproduce the processor's candidates. Its acos is
// reproducible_acosf (common/device/reproducible_math.h); the point test's
// atan2 is a cheaper float form of the same kind.
// The whole project builds without contraction into fused multiply-adds;
// device ports mark their arithmetic precise.

#include <cmath>

#include "common/device/host_device.h"

namespace tarn::turbid::sampling_detail {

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
