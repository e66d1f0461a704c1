#pragma once
// Tables of integer-order Bessel functions J_n and Y_n, n = 0..31, for the
// cylinder series: Miller's downward recurrence for J (real and complex
// argument) and a series / asymptotic start with upward recurrence for Y.
// Bounded work, no allocation.

#include "common/microwave/complex_number.h"

namespace tarn::microwave {

inline constexpr int kBesselOrders = 32;

// J_0(x) .. J_31(x) in single precision.
void bessel_j_orders(float x, float (&j)[kBesselOrders]);

// Y_0(x) .. Y_31(x) in single precision, x > 0. High orders at small x exceed
// the float range and come out infinite (or NaN after an infinite step).
void bessel_y_orders(float x, float (&y)[kBesselOrders]);

// J_0(z) .. J_31(z) for a complex argument, recurrence in double, stored in
// single precision; normalised against the power series of J_0, so meant for
// the moderate |z| of a trunk at microwave frequencies.
void bessel_j_orders(Complexd z, Complexf (&j)[kBesselOrders]);

}  // namespace tarn::microwave
