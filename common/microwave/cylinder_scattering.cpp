/*
 * Solves each angular mode of the cylinder separately and adds its coefficients to three running
 * sums. The incidence angle and permittivity first give an outside argument x0 and an inside
 * argument x1, for which the Bessel tables are filled once. Each mode then combines table values
 * and derivatives into a determinant d and divides by it. The sums stay in double until the end.
 */
#include "common/microwave/cylinder_scattering.h"

#include <cmath>

#include "common/geometry/constants.h"
#include "common/microwave/bessel_functions.h"

namespace tarn::microwave {

CylinderAmplitudes cylinder_scattering_amplitudes(float frequency, float radius, Permittivity eps, float psi,
                                                  float phi) {
    CylinderAmplitudes out;
    const double c = std::cos(static_cast<double>(psi));
    const double s = std::sin(static_cast<double>(psi));
    if (std::fabs(c) < 1e-6) return out;

    // Free-space wavenumber times radius, without unit: 1.4 GHz and 0.1 m give about 2.93.
    const double ka = frequency * kTwoPiDouble / 2.998e8 * radius;
    const float x0 = static_cast<float>(c * ka);
    const Complexd eps_c(eps.re, std::fabs(eps.im));
    const Complexd u1 = principal_sqrt(Complexd(eps.re - s * s, std::fabs(eps.im)));
    const Complexd x1 = ka * u1;
    const Complexd q = (Complexd(1.0) / (u1 * u1) - Complexd(1.0 / (c * c))) * (s / ka);
    const Complexd inv_u1 = Complexd(1.0) / u1;
    const Complexd eps_over_u1 = eps_c / u1;
    const double inv_c = 1.0 / c;
    const double cross_scale = 2.0 / (kPiDouble * c * ka);

    float j[kBesselOrders];
    float y[kBesselOrders];
    Complexf e[kBesselOrders];
    bessel_j_orders(x0, j);
    bessel_y_orders(x0, y);
    bessel_j_orders(x1, e);

    Complexd t1, t2, t3;
    // Mode n also reads order n + 1, so the last mode, 30, needs order 31, the end of the tables;
    // kCylinderModes must stay below kBesselOrders.
    for (int n = 0; n < kCylinderModes; ++n) {
        // Y_n grows like (n-1)! (2/x)^n and leaves the float range at high
        // orders and small x0; such a mode's coefficients fall off as 1/Y_n,
        // so it contributes nothing.
        if (!std::isfinite(y[n]) || !std::isfinite(y[n + 1])) continue;
        const double order = static_cast<double>(n);
        const double xd = x0;
        const double jn = j[n];
        const double yn = y[n];
        // Z'_n = (n/x) Z_n - Z_{n+1}; written without n/x at n = 0 so x = 0 stays finite.
        const double jd = n == 0 ? -static_cast<double>(j[1]) : order / xd * jn - j[n + 1];
        const double yd = n == 0 ? -static_cast<double>(y[1]) : order / xd * yn - y[n + 1];
        const Complexd h(jn, yn);
        const Complexd hd(jd, yd);
        const Complexd en(e[n]);
        const Complexd ed = n == 0 ? -Complexd(e[1]) : Complexd(order) / x1 * en - Complexd(e[n + 1]);
        const Complexd qn = order * q;

        const Complexd v = inv_u1 * h * ed - inv_c * hd * en;
        const Complexd p = eps_over_u1 * h * ed - inv_c * hd * en;
        const Complexd a = inv_u1 * jn * ed - inv_c * jd * en;
        const Complexd b = eps_over_u1 * jn * ed - inv_c * jd * en;
        // At normal incidence s = 0 makes qn, coupling and g zero, leaving e1 = -b / p, e2 = -a /
        // v and no cross-polarised part.
        const Complexd coupling = qn * h * en;
        const Complexd d = v * p - coupling * coupling;
        const Complexd g = qn * qn * h * jn * en * en;
        if (!(norm2(d) > 1e-60)) continue;  // negligible (or undefined) determinant

        const Complexd e1 = (g - b * v) / d;
        const Complexd e2 = (g - a * p) / d;
        if (n == 0) {
            t1 = t1 + e1;
            t2 = t2 + e2;
            continue;
        }
        const Complexd e3 = times_j(qn * cross_scale * en * en / (c * d));
        // The factor 2 stands for the orders n and -n together. At phi = pi, cos_n is (-1)^n, so
        // sign * cos_n is 2 for each n and the modes add without alternating.
        const double sign = (n % 2 == 0) ? 2.0 : -2.0;
        const double cos_n = std::cos(order * phi);
        const double sin_n = std::sin(order * phi);
        t1 = t1 + (sign * cos_n) * e1;
        t2 = t2 + (sign * cos_n) * e2;
        t3 = t3 + times_j((sign * sin_n) * e3);
    }
    out.t1 = Complexf(t1);
    out.t2 = Complexf(t2);
    out.t3 = Complexf(t3);
    return out;
}

}  // namespace tarn::microwave
