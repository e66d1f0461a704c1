/*
 * Checks single-precision tables of Bessel functions J and Y, filled for all orders in one call.
 * Real arguments are compared with tabulated values and the double-precision standard library, and
 * complex ones with a long double power series defined here. Tiny and zero arguments are tested
 * apart, since the recurrence can overflow there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "common/microwave/bessel_functions.h"

namespace {

using namespace tarn::microwave;

TEST(BesselFunctions, ReferenceValues) {
    float j[kBesselOrders], y[kBesselOrders];
    bessel_j_orders(1.0f, j);
    bessel_y_orders(1.0f, y);
    EXPECT_NEAR(j[0], 0.7651977f, 2e-7f);
    EXPECT_NEAR(j[1], 0.4400506f, 2e-7f);
    EXPECT_NEAR(y[0], 0.0882570f, 2e-7f);
    bessel_j_orders(10.0f, j);
    bessel_y_orders(10.0f, y);
    EXPECT_NEAR(j[0], -0.2459358f, 2e-7f);
    EXPECT_NEAR(y[0], 0.0556712f, 2e-7f);
}

TEST(BesselFunctions, RealTablesMatchTheLibraryOverAllOrders) {
    // Single precision through up to 65 recurrence steps; Y also carries the
    // series cancellation near x = 8 and the four-term asymptotic form above.
    for (float x : {0.05f, 1.0f, 3.7f, 10.0f, 27.5f, 45.0f}) {
        float j[kBesselOrders], y[kBesselOrders];
        bessel_j_orders(x, j);
        bessel_y_orders(x, y);
        for (int n = 0; n < kBesselOrders; ++n) {
            const double jr = std::cyl_bessel_j(double(n), double(x));
            // The tolerance is relative, but the added 1e-3 leaves a floor of 2e-8 so that values
            // near a zero of J do not demand impossible accuracy.
            EXPECT_NEAR(j[n], jr, 2e-5 * (std::fabs(jr) + 1e-3)) << "J" << n << "(" << x << ")";
            const double yr = std::cyl_neumann(double(n), double(x));
            // At small x and high order Y grows past the float range, so comparison stops short of
            // it.
            if (std::fabs(yr) < 1e37) {
                EXPECT_NEAR(y[n], yr, 2e-4 * (std::fabs(yr) + 1e-3)) << "Y" << n << "(" << x << ")";
            }
        }
    }
}

TEST(BesselFunctions, TinyArgumentsStayFinite) {
    // 2n/x reaches 1e11 here: the recurrence must rescale before it overflows.
    for (float x : {1e-9f, 3e-7f}) {
        float j[kBesselOrders];
        bessel_j_orders(x, j);
        // For such x the series J0 = 1 - x^2/4 rounds to 1 and J1 reduces to x/2.
        EXPECT_FLOAT_EQ(j[0], 1.0f);
        EXPECT_FLOAT_EQ(j[1], x / 2.0f);
        for (float v : j) EXPECT_TRUE(std::isfinite(v)) << x;
    }
    float j[kBesselOrders];
    bessel_j_orders(0.0f, j);
    EXPECT_EQ(j[0], 1.0f);
    EXPECT_EQ(j[1], 0.0f);
}

// J_n(z) = (z/2)^n sum_k (-z^2/4)^k / (k! (n+k)!), in long double.
std::complex<long double> series_j(int n, std::complex<long double> z) {
    std::complex<long double> term = 1.0L;
    // Building (z/2)^n / n! factor by factor avoids a huge power and factorial.
    for (int k = 1; k <= n; ++k) term *= z / (2.0L * k);
    std::complex<long double> sum = term;
    const std::complex<long double> w = -z * z / 4.0L;
    // For the largest argument |z^2/4| is about 31, so even at n = 0 the terms shrink from k = 6
    // on and 200 is ample.
    for (int k = 1; k < 200; ++k) {
        term *= w / (static_cast<long double>(k) * (n + k));
        sum += term;
    }
    return sum;
}

TEST(BesselFunctions, ComplexTableMatchesThePowerSeries) {
    for (Complexd z : {Complexd(3.0, 0.0), Complexd(4.2, 0.35), Complexd(11.0, 1.5), Complexd(0.02, 0.001)}) {
        Complexf j[kBesselOrders];
        bessel_j_orders(z, j);
        for (int n = 0; n < kBesselOrders; ++n) {
            const std::complex<long double> ref = series_j(n, {z.re, z.im});
            const double tol = 2e-6 * std::abs(ref) + 1e-7;
            EXPECT_NEAR(j[n].re, double(ref.real()), tol) << n << " at " << z.re << "+j" << z.im;
            EXPECT_NEAR(j[n].im, double(ref.imag()), tol) << n << " at " << z.re << "+j" << z.im;
        }
    }
}

}  // namespace
