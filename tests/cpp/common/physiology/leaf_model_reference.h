/*
 * Computes assimilation, conductance, internal CO2 and fluorescence yield of one leaf with two
 * models. Both scale their rates from 25 C to the leaf temperature, look for the internal CO2 at
 * which the biochemical rate and the Ball-Berry conductance agree, and derive the fluorescence
 * from that state. The first iterates directly on ppm values; the second brackets a residual in
 * bar and converts back to ppm at the end.
 */
#pragma once
// A second float32 reading of the leaf models, written from their formulas
// without the production code, so that a transcription slip in either shows
// up as a disagreement. The SCOPE-type root is found by plain bisection
// rather than the production secant search.

#include <algorithm>
#include <cmath>

#include "common/physiology/leaf_model_records.h"

namespace tarn::test {

struct ReferenceLeaf {
    float an, gs, ci, phi_f;
};

inline ReferenceLeaf reference_leaf_jmax(const physiology::LeafInputs& in) {
    const float T = in.temperature;
    const auto arrhenius = [T](float ea) { return std::exp(ea * (T - 298.15f) / (2478.819f * T)); };
    // Loss of activity at high temperature. At 298.15 K it is 1 + exp(-1.576) = 1.2068, which the
    // factor 1.2068106 cancels, so vcmax and jmax equal their 25 C inputs there.
    const float high = 1.0f + std::exp((490.0f * T - 150000.0f) / (8.314f * T));
    const float vcmax = in.vcmax25 * arrhenius(65330.0f) * 1.2068106f / high;
    const float jmax = in.jmax25 * arrhenius(43540.0f) * 1.2068106f / high;
    const float rd = in.rd25 * arrhenius(46390.0f);
    const float kc = 404.9f * arrhenius(79430.0f);
    const float ko = 278.4f * arrhenius(36380.0f);
    const float gamma = 42.7f * arrhenius(37830.0f);
    const float km = kc * (1.0f + 209.0f / ko);
    const float i2 = 0.3f * in.apar;
    // Smaller root of 0.7 j^2 - (i2 + jmax) j + i2 jmax = 0, a smooth minimum of the two. With i2
    // = 450 and jmax = 120, j = (570 - 416.8) / 1.4 = 109.5. The max keeps rounding from putting a
    // negative number under the root.
    const float j = (i2 + jmax - std::sqrt(std::max((i2 + jmax) * (i2 + jmax) - 2.8f * i2 * jmax, 0.0f))) / 1.4f;

    const float ca = in.co2;
    float ci = 0.7f * ca;
    // This is the state kept when max_iterations is 0 and the loop does not run.
    ReferenceLeaf out{-rd, in.ball_berry_intercept, ci, 0.0f};
    for (int pass = 0; pass < in.max_iterations; ++pass) {
        const float rubisco = vcmax * (ci - gamma) / (km + ci + 1e-12f);
        const float light = 0.25f * j * (ci - gamma) / (2.0f * gamma + ci + 1e-12f);
        out.an = std::min(rubisco, light) - rd;
        const float positive = std::max(out.an, 0.0f);
        out.gs = std::max(in.ball_berry_slope * positive * in.relative_humidity / (ca + 1e-12f) +
                              in.ball_berry_intercept,
                          in.ball_berry_intercept);
        out.ci = std::min(ca, std::max(ca - 1.6f * positive / (out.gs + 1e-12f), 10.0f));
        // an and gs belong to the ci that entered this pass, which at a converged exit differs
        // from out.ci by less than the tolerance.
        const bool done = std::fabs(out.ci - ci) < in.tolerance;
        ci = out.ci;
        if (done) break;
    }
    if (in.quantum_yield > 0.0f) {
        const float q = 0.425f * in.apar;
        float base = 0.01f;
        if (q >= 1e-6f) {
            const float g = in.jmax25 / 0.8f;
            const float excess = std::max(q - g, 0.0f);
            const float photo = std::min(4.0f * std::max(out.an, 0.0f) / q, 0.8f);
            base = 0.05f / (2.0f * excess / (g + excess + 1e-12f) + 4.0f * photo / 0.8f + 1.0f);
        }
        out.phi_f = base * in.quantum_yield / 0.03f;
    }
    return out;
}

inline ReferenceLeaf reference_leaf_scope(const physiology::LeafInputs& in) {
    const float T = in.temperature;
    const float bar = in.pressure * 1e-5f;
    // Turns ppm into a partial pressure in bar: 400 ppm at 101325 Pa becomes 4.053e-4 bar.
    const float per_ppm = 1e-6f * bar;
    const float o2 = in.oxygen * 1e-3f * bar;
    const float cs = in.co2 * per_ppm;
    const float f = 1.0f - 298.15f / T;
    const auto deactivation = [T](float s, float h) {
        return (1.0f + std::exp((298.15f * s - h) / 2478.819f)) / (1.0f + std::exp((s * T - h) / (8.314f * T)));
    };
    const float vcmax = in.vcmax25 * std::exp(26.355291f * f) * deactivation(485.0f, 149250.0f);
    const float rd = in.rd25 * std::exp(18.714556f * f) * deactivation(490.0f, 150650.0f);
    const float kc = 4.05e-4f * std::exp(32.043484f * f);
    const float ko = 0.279f * std::exp(14.676343f * f);
    const float gamma = 0.5f * o2 / 2444.0f * std::exp(15.261299f * f);
    const float km = kc * (1.0f + o2 / ko);
    const float tc = T - 273.15f;
    const float rh = std::min(in.vapor_pressure / (610.7f * std::pow(10.0f, 7.5f * tc / (tc + 237.3f))), 1.0f);
    const float kd = std::max(0.0301f * tc + 0.0773f, 0.8738f);
    const float po0 = 4.0f / (0.05f + kd + 4.0f);
    const float je = 0.5f * po0 * in.apar;

    struct Rates {
        float vc, fe, ag;
    };
    const auto rates = [&](float c) {
        Rates r;
        r.vc = vcmax * (c - gamma) / (km + c);
        r.fe = 0.2f * (c - gamma) / (c + 2.0f * gamma);
        const float ve = je * r.fe;
        // vc and ve change sign together at c = gamma; flipping the sign of the root below that
        // point keeps v the solution nearer zero on both sides.
        const float sign = r.vc < 0.0f ? -1.0f : 1.0f;
        const float v = (r.vc + ve - sign * std::sqrt(std::max((r.vc + ve) * (r.vc + ve) - 3.2f * r.vc * ve, 0.0f))) / 1.6f;
        const float vs = 0.5f * vcmax;
        r.ag = (vs + v - std::sqrt(std::max((vs + v) * (vs + v) - 3.92f * v * vs, 0.0f))) / 1.96f;
        return r;
    };
    const auto excess = [&](float c) {
        const float a = (rates(c).ag - rd) * per_ppm;
        const float gs = std::max(in.ball_berry_slope * a * rh / (cs + 1e-9f) + in.ball_berry_intercept,
                                  in.ball_berry_intercept);
        return std::max(cs - 1.6f * a / gs, 0.3f * cs) - c;
    };
    // The residual falls through zero once between 0.3 Cs and the widest
    // physical bound; halve until the float interval closes.
    float lo = 0.3f * cs;
    // When respiration exceeds uptake, ci lies above Cs, hence an upper end beyond Cs. The bound
    // divides by the intercept, which therefore has to be positive.
    float hi = cs + 1.6f * per_ppm * (std::fabs(rd) + vcmax + je + 1.0f) / in.ball_berry_intercept;
    for (int k = 0; k < 200; ++k) {
        const float mid = 0.5f * (lo + hi);
        // No float is left between lo and hi: the bracket is as tight as it gets.
        if (mid <= lo || mid >= hi) break;
        (excess(mid) > 0.0f ? lo : hi) = mid;
    }
    const float ci = 0.5f * (lo + hi);
    const Rates r = rates(ci);
    const float an = r.ag - rd;
    const float ja = r.ag / r.fe;
    float ps = je > 0.0f ? po0 * ja / je : po0;
    // At ci = gamma both ag and fe can be 0 and their quotient NaN; the dark-adapted yield then
    // takes its place.
    if (!std::isfinite(ps)) ps = po0;
    // A negative base would make the pow below NaN.
    const float x = std::max(1.0f - ps / po0, 0.0f);
    const float kn = 2.7627199f * std::pow(x, 2.83f) / (std::pow(x, 2.83f) + 0.114f);
    const float fm = 0.05f / (0.05f + kd + kn);
    return {an, std::max(1.6f * an * per_ppm / (cs - ci), 0.0f), ci / per_ppm,
            in.quantum_yield > 0.0f ? fm * (1.0f - ps) : 0.0f};
}

}  // namespace tarn::test
