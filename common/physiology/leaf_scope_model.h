#pragma once
// Fluorescence-coupled leaf model (the SCOPE canopy model's biochemistry): the
// Ball-Berry equation is solved for the intercellular CO2 by a bracketed
// secant/bisection search, then the quenching state gives the fluorescence
// yields. Pure float32, header-only, no throws and no allocation; an input it
// cannot use gives the failure record instead.

#include <cstdint>

#include "common/device/reproducible_math.h"
#include "common/physiology/device_math.h"
#include "common/physiology/leaf_model_records.h"

namespace tarn::physiology {

// High-temperature deactivation, 1 at 298.15 K. s in J mol-1 K-1, h in J mol-1.
TARN_HOST_DEVICE inline float scope_high_temperature_inhibition(float temperature, float s, float h) {
    return (1.0f + reproducible_expf((298.15f * s - h) / 2478.819f)) /
           (1.0f + reproducible_expf((s * temperature - h) / (8.314f * temperature)));
}

// Co-limitation of the Rubisco and electron-transport rates by the smaller
// root of a quadratic of curvature 0.8 (1.6 = 2 x 0.8, 3.2 = 4 x 0.8); a
// negative Rubisco rate (ci below the compensation point) takes the other root
// so that the result keeps its sign.
TARN_HOST_DEVICE inline float scope_colimited_rate(float vc, float ve) {
    const float sign = vc < 0.0f ? -1.0f : 1.0f;
    const float sum = vc + ve;
    return (sum - sign * sqrtf(fmaxf(sum * sum - 3.2f * vc * ve, 0.0f))) / 1.6f;
}

// Gross assimilation: the co-limited rate against the product-limited rate vs,
// curvature 0.98.
TARN_HOST_DEVICE inline float scope_gross_assimilation(float v, float vs) {
    const float sum = vs + v;
    return (sum - sqrtf(fmaxf(sum * sum - 3.92f * v * vs, 0.0f))) / 1.96f;
}

// One Ball-Berry step: the CO2 the stomata would leave inside the leaf given
// the assimilation at ci. All CO2 values, gamma_star and km in bar.
TARN_HOST_DEVICE inline float scope_ball_berry_next_ci(float ci, float ca, float rh, float ppm2bar, float m, float b0,
                                                      float vcmax, float rd, float gamma_star, float km, float je,
                                                      float* residual) {
    const float vc = vcmax * (ci - gamma_star) / (km + ci);
    const float ve = 0.2f * (ci - gamma_star) / (ci + 2.0f * gamma_star) * je;
    const float v = scope_colimited_rate(vc, ve);
    const float vs = 0.5f * vcmax;
    const float a = (scope_gross_assimilation(v, vs) - rd) * ppm2bar;
    const float gs = fmaxf(m * a * rh / (ca + 1e-9f) + b0, b0);
    const float next = fmaxf(ca - 1.6f * a / gs, 0.3f * ca);
    *residual = next - ci;
    return next;
}

namespace detail {

TARN_HOST_DEVICE inline LeafPhysiologyOutputs scope_failure(uint16_t iterations) {
    const float nan = NAN;
    LeafPhysiologyOutputs out;
    out.an = out.gs = out.ci = out.phi_f = nan;
    out.ag = out.vc = out.ve = out.vs = out.vcmax = out.rd = out.je = out.ja = nan;
    out.ps = out.kn = out.npq = out.qe = out.qq = out.fo = out.fm = out.fo0 = out.fm0 = out.eta = nan;
    out.fluorescence = out.residual = nan;
    out.converged = 0;
    out.iterations = iterations;
    return out;
}

TARN_HOST_DEVICE inline bool finite_positive(float x) { return is_finite(x) && x > 0.0f; }
TARN_HOST_DEVICE inline bool finite_non_negative(float x) { return is_finite(x) && x >= 0.0f; }

TARN_HOST_DEVICE inline bool scope_inputs_usable(const LeafInputs& in) {
    return finite_non_negative(in.apar) && finite_positive(in.temperature) && finite_positive(in.co2) &&
           finite_positive(in.pressure) && finite_positive(in.oxygen) && finite_positive(in.vapor_pressure) &&
           finite_positive(in.vcmax25) && finite_non_negative(in.rd25) && finite_positive(in.ball_berry_slope) &&
           finite_positive(in.ball_berry_intercept) && finite_positive(in.tolerance) && in.max_iterations >= 1 &&
           in.max_iterations <= 100;
}

// The Ball-Berry residual g(x) = next(x) - x at fixed leaf conditions.
struct ScopeResidual {
    float cs, rh, ppm2bar, m, b0, vcmax, rd, gamma_star, km, je;

    TARN_HOST_DEVICE float next(float x, float* residual) const {
        return scope_ball_berry_next_ci(x, cs, rh, ppm2bar, m, b0, vcmax, rd, gamma_star, km, je, residual);
    }
    TARN_HOST_DEVICE float operator()(float x) const {
        float residual = 0.0f;
        next(x, &residual);
        return residual;
    }
};

}  // namespace detail

TARN_HOST_DEVICE inline LeafPhysiologyOutputs solve_leaf_scope(const LeafInputs& in) {
    if (!detail::scope_inputs_usable(in)) return detail::scope_failure(0);
    const float t = in.temperature;

    // Units: bar.
    const float p = in.pressure * 1e-5f;
    const float ppm2bar = 1e-6f * p;
    const float o2 = in.oxygen * 1e-3f * p;
    const float cs = in.co2 * ppm2bar;

    // Temperature responses; the constants are Ea / (R 298.15).
    const float f = 1.0f - 298.15f / t;
    const float vcmax =
        in.vcmax25 * reproducible_expf(26.355291f * f) * scope_high_temperature_inhibition(t, 485.0f, 149250.0f);
    const float rd =
        in.rd25 * reproducible_expf(18.714556f * f) * scope_high_temperature_inhibition(t, 490.0f, 150650.0f);
    const float kc = 4.05e-4f * reproducible_expf(32.043484f * f);
    const float ko = 0.279f * reproducible_expf(14.676343f * f);
    const float gamma_star = 0.5f * o2 / 2444.0f * reproducible_expf(15.261299f * f);
    const float km = kc * (1.0f + o2 / ko);

    const float tc = t - 273.15f;
    const float es = 610.7f * reproducible_powf(10.0f, 7.5f * tc / (tc + 237.3f));
    const float rh = fminf(in.vapor_pressure / es, 1.0f);

    const float kf = 0.05f;
    const float kp = 4.0f;
    const float kd = fmaxf(0.0301f * tc + 0.0773f, 0.8738f);
    const float po0 = kp / (kf + kd + kp);
    const float je = 0.5f * po0 * in.apar;

    const detail::ScopeResidual g{cs, rh, ppm2bar, in.ball_berry_slope, in.ball_berry_intercept,
                                  vcmax, rd, gamma_star, km, je};

    // Bracket from the first step; widen to the whole physical range when the
    // step does not straddle the root.
    float r1 = 0.0f;
    const float c1 = g.next(cs, &r1);
    const float r2 = g(c1);
    float lo = cs, f_lo = r1, hi = c1, f_hi = r2;
    if (c1 < cs) {
        lo = c1;
        f_lo = r2;
        hi = cs;
        f_hi = r1;
    }
    if (f_lo * f_hi > 0.0f) {
        lo = 0.3f * cs;
        hi = cs + 1.6f * ppm2bar * (fabsf(rd) + vcmax + je + 1.0f) / in.ball_berry_intercept;
        f_lo = g(lo);
        f_hi = g(hi);
    }
    if (!is_finite(f_lo) || !is_finite(f_hi) || f_lo * f_hi > 0.0f) return detail::scope_failure(0);

    float root = lo, root_residual = f_lo;
    if (fabsf(f_hi) < fabsf(f_lo)) {
        root = hi;
        root_residual = f_hi;
    }
    uint16_t iterations = 0;
    if (!(fabsf(root_residual) <= 1e-7f)) {
        bool found = false;
        for (int32_t pass = 1; pass <= in.max_iterations; ++pass) {
            const float width = hi - lo;
            const float slope = f_hi - f_lo;
            float trial = 0.5f * (lo + hi);
            if (fabsf(slope) > 1e-20f) {
                const float secant = hi - f_hi * (hi - lo) / slope;
                if (secant > lo + 0.1f * width && secant < hi - 0.1f * width) trial = secant;
            }
            const float d = g(trial);
            if (!is_finite(d)) return detail::scope_failure(static_cast<uint16_t>(pass));
            if (fabsf(d) <= 1e-7f) {
                root = trial;
                root_residual = d;
                iterations = static_cast<uint16_t>(pass);
                found = true;
                break;
            }
            if ((f_lo > 0.0f) == (d > 0.0f)) {
                lo = trial;
                f_lo = d;
            } else {
                hi = trial;
                f_hi = d;
            }
        }
        if (!found) return detail::scope_failure(static_cast<uint16_t>(in.max_iterations));
    }

    // Rates at the root.
    const float ci = root;
    const float vc = vcmax * (ci - gamma_star) / (km + ci);
    const float fe = 0.2f * (ci - gamma_star) / (ci + 2.0f * gamma_star);
    const float ve = je * fe;
    const float v = scope_colimited_rate(vc, ve);
    const float vs = 0.5f * vcmax;
    const float ag = scope_gross_assimilation(v, vs);
    const float an = ag - rd;

    const float gs = fabsf(cs - ci) > 1e-20f ? fmaxf(1.6f * an * ppm2bar / (cs - ci), 0.0f) : in.ball_berry_intercept;
    const float ja = fabsf(fe) > 1e-20f ? ag / fe : 0.0f;
    float ps = je > 0.0f ? po0 * ja / je : po0;
    if (!is_finite(ps)) ps = po0;

    // Quenching state from the photochemical yield relative to the dark.
    const float x = fmaxf(1.0f - ps / po0, 0.0f);
    const float x_pow = reproducible_powf(x, 2.83f);
    const float kn = 2.7627199f * x_pow / (x_pow + 0.114f);
    const float fo0 = kf / (kf + kd + kp);
    const float fm0 = kf / (kf + kd);
    const float fo = kf / (kf + kd + kp + kn);
    const float fm = kf / (kf + kd + kn);
    const float fs = fm * (1.0f - ps);

    LeafPhysiologyOutputs out;
    out.an = an;
    out.gs = gs;
    out.ci = ci / ppm2bar;
    out.phi_f = in.quantum_yield > 0.0f ? fs : 0.0f;
    out.converged = 1;
    out.ag = ag;
    out.vc = vc;
    out.ve = ve;
    out.vs = vs;
    out.vcmax = vcmax;
    out.rd = rd;
    out.je = je;
    out.ja = ja;
    out.ps = ps;
    out.kn = kn;
    out.npq = kn / (kf + kd);
    out.qe = 1.0f - (fm - fo) / (fm0 - fo0);
    out.qq = 1.0f - (fs - fo) / (fm - fo);
    out.fo = fo;
    out.fm = fm;
    out.fo0 = fo0;
    out.fm0 = fm0;
    out.eta = kn / (kp + kn + kf + kd);
    out.fluorescence = out.phi_f * in.apar;
    out.residual = root_residual;
    out.iterations = iterations;
    return out;
}

}  // namespace tarn::physiology
