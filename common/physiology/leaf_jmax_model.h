#pragma once
// Farquhar-type leaf model: light-limited electron transport from Jmax and a
// Ball-Berry fixed-point iteration for the intercellular CO2. Pure float32,
// header-only so that every backend compiles the same arithmetic; it validates
// nothing (its callers do) and never throws or allocates.

#include <cstdint>

#include "common/device/reproducible_math.h"
#include "common/physiology/device_math.h"
#include "common/physiology/leaf_model_records.h"

namespace tarn::physiology {

// Rates at the leaf temperature. The Jmax model runs at a fixed 209 mmol mol-1
// of oxygen; the request's oxygen is not read.
struct JmaxLeafRates {
    float vcmax;
    float jmax;
    float rd;
    float kc;
    float ko;
    float gamma_star;
    float km;
};

// exp(Ea (T - 298.15) / (R 298.15 T)): 1 at 25 degrees C.
TARN_HOST_DEVICE inline float jmax_arrhenius(float activation_energy, float temperature) {
    return reproducible_expf(activation_energy * (temperature - 298.15f) / (2478.819f * temperature));
}

TARN_HOST_DEVICE inline JmaxLeafRates jmax_leaf_rates(float temperature, float vcmax25, float jmax25, float rd25) {
    const float t = temperature;
    const float deactivation = 1.0f + reproducible_expf((490.0f * t - 150000.0f) / (8.314f * t));
    // 1.2068106 is the deactivation at 298.15 K, so both corrections are 1 there.
    JmaxLeafRates r;
    r.vcmax = vcmax25 * jmax_arrhenius(65330.0f, t) * 1.2068106f / deactivation;
    r.jmax = jmax25 * jmax_arrhenius(43540.0f, t) * 1.2068106f / deactivation;
    r.rd = rd25 * jmax_arrhenius(46390.0f, t);
    r.kc = 404.9f * jmax_arrhenius(79430.0f, t);
    r.ko = 278.4f * jmax_arrhenius(36380.0f, t);
    r.gamma_star = 42.7f * jmax_arrhenius(37830.0f, t);
    r.km = r.kc * (1.0f + 209.0f / r.ko);
    return r;
}

// Fluorescence yield from the net assimilation: a fixed base in the dark,
// lowered by photochemistry and by excess light above the 25 degree capacity.
// quantum_yield scales it (0.03 is the reference yield).
TARN_HOST_DEVICE inline float jmax_fluorescence_yield(float apar, float an, float jmax25, float quantum_yield) {
    if (quantum_yield <= 0.0f) return 0.0f;
    const float q = 0.425f * apar;
    float base = 0.01f;
    if (!(q < 1e-6f)) {
        const float g_photo = fminf(4.0f * fmaxf(an, 0.0f) / q, 0.8f);
        const float g = jmax25 / 0.8f;
        const float h = fmaxf(q - g, 0.0f);
        base = 0.05f / (2.0f * h / (g + h + 1e-12f) + 4.0f * g_photo / 0.8f + 1.0f);
    }
    return base * quantum_yield / 0.03f;
}

TARN_HOST_DEVICE inline LeafPhysiologyOutputs solve_leaf_jmax(const LeafInputs& in) {
    const JmaxLeafRates r = jmax_leaf_rates(in.temperature, in.vcmax25, in.jmax25, in.rd25);
    const float ca = in.co2;
    const float rh = in.relative_humidity;
    const float m = in.ball_berry_slope;
    const float b0 = in.ball_berry_intercept;

    // Non-rectangular hyperbola of curvature 0.7 between light and Jmax.
    const float i2 = 0.3f * in.apar;
    const float sum = i2 + r.jmax;
    const float j = (sum - sqrtf(fmaxf(sum * sum - 2.8f * i2 * r.jmax, 0.0f))) / 1.4f;
    const float j4 = 0.25f * j;

    LeafPhysiologyOutputs out;
    float ci = 0.7f * ca;
    if (in.max_iterations < 1) {
        out.an = -r.rd;
        out.gs = b0;
        out.ci = ci;
        out.converged = 0;
    } else {
        for (int32_t pass = 1;; ++pass) {
            const float ac = r.vcmax * (ci - r.gamma_star) / (r.km + ci + 1e-12f);
            const float aj = j4 * (ci - r.gamma_star) / (2.0f * r.gamma_star + ci + 1e-12f);
            const float an = fminf(ac, aj) - r.rd;
            const float a_plus = fmaxf(an, 0.0f);
            const float gs = fmaxf(m * a_plus * rh / (ca + 1e-12f) + b0, b0);
            const float ci_next = fminf(ca, fmaxf(ca - 1.6f * a_plus / (gs + 1e-12f), 10.0f));
            out.an = an;
            out.gs = gs;
            out.ci = ci_next;
            if (in.tolerance > fabsf(ci_next - ci)) {
                out.converged = 1;
                break;
            }
            if (pass >= in.max_iterations) break;
            ci = ci_next;
        }
    }
    out.phi_f = jmax_fluorescence_yield(in.apar, out.an, in.jmax25, in.quantum_yield);
    return out;
}

}  // namespace tarn::physiology
