/*
 * Fills fixed tables of Bessel values by three-term recurrences, each run in the direction where
 * the wanted solution outgrows rounding error. J starts from an arbitrary tiny seed above the
 * highest order kept, runs down to order 0 and is scaled afterwards, so the seed cancels. Y gets
 * orders 0 and 1 directly and runs upward from them. No state survives a call, and the whole
 * output array is overwritten.
 */
#include "common/microwave/bessel_functions.h"

#include <cmath>

#include "common/geometry/constants.h"

namespace tarn::microwave {
namespace {

constexpr int kMaxStart = 80;

// Start order of the downward recurrence: well above the argument so the
// minimal solution dominates, capped so the tables stay small.
int recurrence_start(double magnitude) {
    // The ranges join without a jump: 30.9 gives 51, 31.0 gives 31 + 20 = 51, 59.9 gives 79 and 60
    // gives 80.
    if (magnitude < 31.0) return 51;
    if (magnitude < kMaxStart - 20) return static_cast<int>(magnitude) + 20;
    return kMaxStart;  // also NaN, which must not reach the cast
}

}  // namespace

void bessel_j_orders(float x, float (&j)[kBesselOrders]) {
    for (float& v : j) v = 0.0f;
    if (std::fabs(x) < 1e-12f) {
        j[0] = 1.0f;
        return;
    }
    const int start = recurrence_start(std::fabs(x));
    // Index start + 1 is the highest one touched, at most 81, hence kMaxStart + 2 elements.
    float f[kMaxStart + 2] = {};
    f[start + 1] = 0.0f;
    f[start] = 1e-30f;
    for (int n = start; n >= 1; --n) {
        const float factor = 2.0f * static_cast<float>(n) / x;
        float next = factor * f[n] - f[n + 1];
        if (std::isinf(next)) {
            // Tiny arguments grow faster than one rescale per step can keep
            // in range: rescale before the step instead of after it.
            for (int k = n; k <= start + 1; ++k) f[k] *= 1e-30f;
            next = factor * f[n] - f[n + 1];
        }
        f[n - 1] = next;
        if (std::fabs(next) > 1e30f) {
            // One common factor keeps the ratios between orders, which is all that the division by
            // norm needs; f[n - 1] is included because the next step combines it with f[n].
            for (int k = n - 1; k <= start + 1; ++k) f[k] *= 1e-30f;
        }
    }
    // 1 = J_0 + 2 (J_2 + J_4 + ...).
    float norm = f[0];
    for (int n = 2; n <= start; n += 2) norm += 2.0f * f[n];
    for (int n = 0; n < kBesselOrders; ++n) j[n] = f[n] / norm;
}

void bessel_y_orders(float x, float (&y)[kBesselOrders]) {
    constexpr float kTwoOverPi = 2.0f / kPi;
    if (x < 8.0f) {
        constexpr float kEulerGamma = 0.5772157f;
        const float h = x / 2.0f;
        const float w = -h * h;
        float a = 1.0f, b = 1.0f, harmonic = 0.0f;
        float sum_j0 = 1.0f, sum_j1 = 1.0f, sum_y0 = 0.0f, sum_y1 = 1.0f;
        for (int i = 1;; ++i) {
            const float fi = static_cast<float>(i);
            a = a * w / (fi * fi);
            b = b * w / (fi * (fi + 1.0f));
            harmonic += 1.0f / fi;
            sum_j0 += a;
            sum_j1 += b;
            sum_y0 -= a * harmonic;
            // The bracket is H_i + H_(i+1), with H the harmonic sums: for i = 1 it gives 1/2 + 2 =
            // 1 + 3/2, so one running sum serves both orders.
            sum_y1 += (1.0f / (fi + 1.0f) + 2.0f * harmonic) * b;
            if ((std::fabs(sum_j0) * 1e-12f > std::fabs(a) && i > 4) || i + 1 > 40) break;
        }
        // Only after this factor is sum_j1 equal to J_1, as the formula for y[1] requires.
        sum_j1 *= h;
        const float log_term = kEulerGamma + std::log(h);
        y[0] = kTwoOverPi * (sum_j0 * log_term + sum_y0);
        y[1] = kTwoOverPi * (sum_j1 * log_term - 1.0f / x) - (h / kPi) * sum_y1;
    } else {
        const float z = 8.0f / x;
        const float t = z * z;
        const float p0 = (((2.0938872e-7f * t - 2.0733708e-6f) * t + 2.7345104e-5f) * t - 0.0010986286f) * t + 1.0f;
        const float q0 =
            (((-9.349352e-8f * t + 7.621095e-7f) * t - 6.9111475e-6f) * t + 0.00014304888f) * t - 0.015625f;
        const float p1 = (((-2.4033702e-7f * t + 2.4575202e-6f) * t - 3.5163965e-5f) * t + 0.00183105f) * t + 1.0f;
        const float q1 =
            (((1.05787414e-7f * t - 8.822899e-7f) * t + 8.449199e-6f) * t - 0.00020026909f) * t + 0.046875f;
        const float amp = std::sqrt(kTwoOverPi / x);
        y[0] = amp * (p0 * std::sin(x - 0.7853982f) + z * q0 * std::cos(x - 0.7853982f));
        y[1] = amp * (p1 * std::sin(x - 2.3561945f) + z * q1 * std::cos(x - 2.3561945f));
    }
    for (int n = 1; n < kBesselOrders - 1; ++n) y[n + 1] = (2.0f * static_cast<float>(n) / x) * y[n] - y[n - 1];
}

void bessel_j_orders(Complexd z, Complexf (&j)[kBesselOrders]) {
    for (Complexf& v : j) v = Complexf();
    const double magnitude = abs(z);
    if (magnitude < 1e-12) {
        j[0] = Complexf(1.0f);
        return;
    }
    const int start = recurrence_start(magnitude);
    Complexd f[kMaxStart + 2] = {};
    f[start + 1] = Complexd();
    f[start] = Complexd(1e-30);
    for (int n = start; n >= 1; --n) {
        f[n - 1] = Complexd(2.0 * n) / z * f[n] - f[n + 1];
        // norm2 is the squared magnitude, so rescaling starts once |f| passes 1e100 and brings it
        // back to order 1.
        if (norm2(f[n - 1]) > 1e200) {
            for (int k = n - 1; k <= start + 1; ++k) f[k] = f[k] * 1e-100;
        }
    }
    // Scale so that J_0 matches its power series sum_m (-z^2/4)^m / (m!)^2.
    const Complexd w = -(z * z) / 4.0;
    Complexd term(1.0);
    Complexd series(1.0);
    for (int m = 1; m <= 249; ++m) {
        term = term * w / static_cast<double>(m * m);
        series = series + term;
        if (m >= 8 && abs(term) < 1e-14 * abs(series)) break;
    }
    // The even-order sum used for real x can cancel among terms as large as exp(|Im z|) when z is
    // complex, so J_0 itself fixes the scale here.
    const Complexd scale = Complexd(Complexf(series)) / f[0];
    for (int n = 0; n < kBesselOrders; ++n) j[n] = Complexf(f[n] * scale);
}

}  // namespace tarn::microwave
