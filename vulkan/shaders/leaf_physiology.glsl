// The processor's leaf models (common/physiology/), rule for rule and in its
// float32 order: every float operation is `precise` (no contraction), every
// quotient and root is taken in double and rounded once, and exp and pow are
// the processor's own (reproducible_math.glsl), so the device gives the
// processor's bits. Literal-by-literal products are written as their float
// bits, since the compiler would fold them from the decimal values in double.

#include "reproducible_math.glsl"

bool leaf_is_nan(float x) { return (floatBitsToUint(x) & 0x7fffffffu) > 0x7f800000u; }
bool leaf_is_finite(float x) { return (floatBitsToUint(x) & 0x7fffffffu) < 0x7f800000u; }

// The C library's fmaxf and fminf: a NaN operand gives the other one.
float leaf_fmax(float a, float b) {
    if (leaf_is_nan(a)) return b;
    if (leaf_is_nan(b)) return a;
    return a < b ? b : a;
}
float leaf_fmin(float a, float b) {
    if (leaf_is_nan(a)) return b;
    if (leaf_is_nan(b)) return a;
    return b < a ? b : a;
}
float leaf_clamp(float x, float lo, float hi) { return leaf_fmin(leaf_fmax(x, lo), hi); }

// Quotient and root as the processor's IEEE operations give them.
float leaf_divide(float a, float b) {
    precise double q = reproducible_widened(a) / reproducible_widened(b);
    return float(q);
}

float leaf_sqrt(float a) {
    precise double r = sqrt(reproducible_widened(a));
    return float(r);
}

struct LeafInputs {
    float apar;
    float temperature;
    float co2;
    float relative_humidity;
    float vcmax25;
    float jmax25;
    float rd25;
    float ball_berry_slope;
    float ball_berry_intercept;
    float quantum_yield;
    int max_iterations;
    float tolerance;
    uint formulation;  // 0 the SCOPE-type model, any other the Jmax model
    float pressure;
    float oxygen;
    float vapor_pressure;
};

struct LeafOutputs {
    float an;
    float gs;
    float ci;
    float phi_f;
    uint converged;
};

// ---- Jmax model -----------------------------------------------------------

float jmax_arrhenius(float activation_energy, float temperature) {
    precise float num = activation_energy * (temperature - 298.15);
    precise float den = 2478.819 * temperature;
    return reproducible_expf(leaf_divide(num, den));
}

struct JmaxLeafRates {
    float vcmax;
    float jmax;
    float rd;
    float kc;
    float ko;
    float gamma_star;
    float km;
};

JmaxLeafRates jmax_leaf_rates(float t, float vcmax25, float jmax25, float rd25) {
    precise float dn = 490.0 * t - 150000.0;
    precise float dd = 8.314 * t;
    precise float deactivation = 1.0 + reproducible_expf(leaf_divide(dn, dd));
    JmaxLeafRates r;
    precise float v = vcmax25 * jmax_arrhenius(65330.0, t) * 1.2068106;
    r.vcmax = leaf_divide(v, deactivation);
    precise float j = jmax25 * jmax_arrhenius(43540.0, t) * 1.2068106;
    r.jmax = leaf_divide(j, deactivation);
    precise float rd = rd25 * jmax_arrhenius(46390.0, t);
    r.rd = rd;
    precise float kc = 404.9 * jmax_arrhenius(79430.0, t);
    r.kc = kc;
    precise float ko = 278.4 * jmax_arrhenius(36380.0, t);
    r.ko = ko;
    precise float g = 42.7 * jmax_arrhenius(37830.0, t);
    r.gamma_star = g;
    precise float km = kc * (1.0 + leaf_divide(209.0, ko));
    r.km = km;
    return r;
}

float jmax_fluorescence_yield(float apar, float an, float jmax25, float quantum_yield) {
    if (quantum_yield <= 0.0) return 0.0;
    precise float q = 0.425 * apar;
    precise float base = 0.01;
    if (!(q < 1e-6)) {
        precise float a4 = 4.0 * leaf_fmax(an, 0.0);
        const float g_photo = leaf_fmin(leaf_divide(a4, q), 0.8);
        const float g = leaf_divide(jmax25, 0.8);
        precise float qg = q - g;
        const float h = leaf_fmax(qg, 0.0);
        precise float h2 = 2.0 * h;
        precise float gh = g + h + 1e-12;
        precise float g4 = 4.0 * g_photo;
        precise float den = leaf_divide(h2, gh) + leaf_divide(g4, 0.8) + 1.0;
        base = leaf_divide(0.05, den);
    }
    precise float scaled = base * quantum_yield;
    return leaf_divide(scaled, 0.03);
}

LeafOutputs solve_leaf_jmax(LeafInputs inp) {
    const JmaxLeafRates r = jmax_leaf_rates(inp.temperature, inp.vcmax25, inp.jmax25, inp.rd25);
    const float ca = inp.co2;
    const float rh = inp.relative_humidity;
    const float m = inp.ball_berry_slope;
    const float b0 = inp.ball_berry_intercept;

    precise float i2 = 0.3 * inp.apar;
    precise float sum = i2 + r.jmax;
    precise float disc = sum * sum - 2.8 * i2 * r.jmax;
    precise float jn = sum - leaf_sqrt(leaf_fmax(disc, 0.0));
    const float j = leaf_divide(jn, 1.4);
    precise float j4 = 0.25 * j;

    LeafOutputs o;
    o.an = 0.0;
    o.gs = 0.0;
    o.ci = 0.0;
    o.phi_f = 0.0;
    o.converged = 0u;
    precise float ci = 0.7 * ca;
    if (inp.max_iterations < 1) {
        precise float neg = -r.rd;
        o.an = neg;
        o.gs = b0;
        o.ci = ci;
    } else {
        for (int pass = 1;; ++pass) {
            precise float acn = r.vcmax * (ci - r.gamma_star);
            precise float acd = r.km + ci + 1e-12;
            const float ac = leaf_divide(acn, acd);
            precise float ajn = j4 * (ci - r.gamma_star);
            precise float ajd = 2.0 * r.gamma_star + ci + 1e-12;
            const float aj = leaf_divide(ajn, ajd);
            precise float an = leaf_fmin(ac, aj) - r.rd;
            const float a_plus = leaf_fmax(an, 0.0);
            precise float gn = m * a_plus * rh;
            precise float gsv = leaf_divide(gn, ca + 1e-12) + b0;
            const float gs = leaf_fmax(gsv, b0);
            precise float cn = 1.6 * a_plus;
            precise float cd = gs + 1e-12;
            precise float cv = ca - leaf_divide(cn, cd);
            const float ci_next = leaf_fmin(ca, leaf_fmax(cv, 10.0));
            o.an = an;
            o.gs = gs;
            o.ci = ci_next;
            precise float change = abs(ci_next - ci);
            if (inp.tolerance > change) {
                o.converged = 1u;
                break;
            }
            if (pass >= inp.max_iterations) break;
            ci = ci_next;
        }
    }
    o.phi_f = jmax_fluorescence_yield(inp.apar, o.an, inp.jmax25, inp.quantum_yield);
    return o;
}

// ---- SCOPE-type model -----------------------------------------------------

float scope_high_temperature_inhibition(float t, float s, float h) {
    precise float a = 298.15 * s - h;
    precise float num = 1.0 + reproducible_expf(leaf_divide(a, 2478.819));
    precise float b = s * t - h;
    precise float c = 8.314 * t;
    precise float den = 1.0 + reproducible_expf(leaf_divide(b, c));
    return leaf_divide(num, den);
}

float scope_colimited_rate(float vc, float ve) {
    const float sgn = vc < 0.0 ? -1.0 : 1.0;
    precise float sum = vc + ve;
    precise float disc = sum * sum - 3.2 * vc * ve;
    precise float num = sum - sgn * leaf_sqrt(leaf_fmax(disc, 0.0));
    return leaf_divide(num, 1.6);
}

float scope_gross_assimilation(float v, float vs) {
    precise float sum = vs + v;
    precise float disc = sum * sum - 3.92 * v * vs;
    precise float num = sum - leaf_sqrt(leaf_fmax(disc, 0.0));
    return leaf_divide(num, 1.96);
}

struct ScopeResidual {
    float cs;
    float rh;
    float ppm2bar;
    float m;
    float b0;
    float vcmax;
    float rd;
    float gamma_star;
    float km;
    float je;
};

// One Ball-Berry step; the residual next - ci goes to `residual`.
float scope_next_ci(ScopeResidual g, float ci, out float residual) {
    precise float vcn = g.vcmax * (ci - g.gamma_star);
    const float vc = leaf_divide(vcn, g.km + ci);
    precise float ven = 0.2 * (ci - g.gamma_star);
    precise float ved = ci + 2.0 * g.gamma_star;
    precise float ve = leaf_divide(ven, ved) * g.je;
    const float v = scope_colimited_rate(vc, ve);
    precise float vs = 0.5 * g.vcmax;
    precise float a = (scope_gross_assimilation(v, vs) - g.rd) * g.ppm2bar;
    precise float gn = g.m * a * g.rh;
    precise float gsv = leaf_divide(gn, g.cs + 1e-9) + g.b0;
    const float gs = leaf_fmax(gsv, g.b0);
    precise float nn = 1.6 * a;
    precise float nv = g.cs - leaf_divide(nn, gs);
    precise float floor_ci = 0.3 * g.cs;
    const float next = leaf_fmax(nv, floor_ci);
    precise float res = next - ci;
    residual = res;
    return next;
}

float scope_residual(ScopeResidual g, float x) {
    float residual;
    scope_next_ci(g, x, residual);
    return residual;
}

LeafOutputs scope_failure() {
    const float nan = uintBitsToFloat(0x7fc00000u);
    return LeafOutputs(nan, nan, nan, nan, 0u);
}

bool leaf_finite_positive(float x) { return leaf_is_finite(x) && x > 0.0; }
bool leaf_finite_non_negative(float x) { return leaf_is_finite(x) && x >= 0.0; }

bool scope_inputs_usable(LeafInputs inp) {
    return leaf_finite_non_negative(inp.apar) && leaf_finite_positive(inp.temperature) &&
           leaf_finite_positive(inp.co2) && leaf_finite_positive(inp.pressure) && leaf_finite_positive(inp.oxygen) &&
           leaf_finite_positive(inp.vapor_pressure) && leaf_finite_positive(inp.vcmax25) &&
           leaf_finite_non_negative(inp.rd25) && leaf_finite_positive(inp.ball_berry_slope) &&
           leaf_finite_positive(inp.ball_berry_intercept) && leaf_finite_positive(inp.tolerance) &&
           inp.max_iterations >= 1 && inp.max_iterations <= 100;
}

LeafOutputs solve_leaf_scope(LeafInputs inp) {
    if (!scope_inputs_usable(inp)) return scope_failure();
    const float t = inp.temperature;

    precise float p = inp.pressure * 1e-5;
    precise float ppm2bar = 1e-6 * p;
    precise float o2 = inp.oxygen * 1e-3 * p;
    precise float cs = inp.co2 * ppm2bar;

    precise float f = 1.0 - leaf_divide(298.15, t);
    precise float vcmax = inp.vcmax25 * reproducible_expf(26.355291 * f) *
                          scope_high_temperature_inhibition(t, 485.0, 149250.0);
    precise float rd = inp.rd25 * reproducible_expf(18.714556 * f) * scope_high_temperature_inhibition(t, 490.0, 150650.0);
    precise float kc = 4.05e-4 * reproducible_expf(32.043484 * f);
    precise float ko = 0.279 * reproducible_expf(14.676343 * f);
    precise float gh = 0.5 * o2;
    precise float gamma_star = leaf_divide(gh, 2444.0) * reproducible_expf(15.261299 * f);
    precise float km = kc * (1.0 + leaf_divide(o2, ko));

    precise float tc = t - 273.15;
    precise float en = 7.5 * tc;
    precise float es = 610.7 * reproducible_powf(10.0, leaf_divide(en, tc + 237.3));
    const float rh = leaf_fmin(leaf_divide(inp.vapor_pressure, es), 1.0);

    const float kf = 0.05;
    const float kp = 4.0;
    precise float kdv = 0.0301 * tc + 0.0773;
    const float kd = leaf_fmax(kdv, 0.8738);
    precise float po0d = kf + kd + kp;
    const float po0 = leaf_divide(kp, po0d);
    precise float je = 0.5 * po0 * inp.apar;

    const ScopeResidual g = ScopeResidual(cs, rh, ppm2bar, inp.ball_berry_slope, inp.ball_berry_intercept, vcmax, rd,
                                          gamma_star, km, je);

    float r1;
    const float c1 = scope_next_ci(g, cs, r1);
    const float r2 = scope_residual(g, c1);
    float lo = cs, f_lo = r1, hi = c1, f_hi = r2;
    if (c1 < cs) {
        lo = c1;
        f_lo = r2;
        hi = cs;
        f_hi = r1;
    }
    precise float straddle = f_lo * f_hi;
    if (straddle > 0.0) {
        precise float lo_w = 0.3 * cs;
        precise float span = 1.6 * ppm2bar * (abs(rd) + vcmax + je + 1.0);
        precise float hi_w = cs + leaf_divide(span, inp.ball_berry_intercept);
        lo = lo_w;
        hi = hi_w;
        f_lo = scope_residual(g, lo);
        f_hi = scope_residual(g, hi);
    }
    precise float straddle2 = f_lo * f_hi;
    if (!leaf_is_finite(f_lo) || !leaf_is_finite(f_hi) || straddle2 > 0.0) return scope_failure();

    float root = lo, root_residual = f_lo;
    if (abs(f_hi) < abs(f_lo)) {
        root = hi;
        root_residual = f_hi;
    }
    if (!(abs(root_residual) <= 1e-7)) {
        bool found = false;
        for (int pass = 1; pass <= inp.max_iterations; ++pass) {
            precise float width = hi - lo;
            precise float slope = f_hi - f_lo;
            precise float trial = 0.5 * (lo + hi);
            if (abs(slope) > 1e-20) {
                precise float secant = hi - leaf_divide(f_hi * (hi - lo), slope);
                precise float lo_edge = lo + 0.1 * width;
                precise float hi_edge = hi - 0.1 * width;
                if (secant > lo_edge && secant < hi_edge) trial = secant;
            }
            const float d = scope_residual(g, trial);
            if (!leaf_is_finite(d)) return scope_failure();
            if (abs(d) <= 1e-7) {
                root = trial;
                root_residual = d;
                found = true;
                break;
            }
            if ((f_lo > 0.0) == (d > 0.0)) {
                lo = trial;
                f_lo = d;
            } else {
                hi = trial;
                f_hi = d;
            }
        }
        if (!found) return scope_failure();
    }

    const float ci = root;
    precise float vcn = vcmax * (ci - gamma_star);
    const float vc = leaf_divide(vcn, km + ci);
    precise float fen = 0.2 * (ci - gamma_star);
    precise float fed = ci + 2.0 * gamma_star;
    const float fe = leaf_divide(fen, fed);
    precise float ve = je * fe;
    const float v = scope_colimited_rate(vc, ve);
    precise float vs = 0.5 * vcmax;
    const float ag = scope_gross_assimilation(v, vs);
    precise float an = ag - rd;

    precise float dc = cs - ci;
    float gs = inp.ball_berry_intercept;
    if (abs(dc) > 1e-20) {
        precise float gn = 1.6 * an * ppm2bar;
        gs = leaf_fmax(leaf_divide(gn, dc), 0.0);
    }
    const float ja = abs(fe) > 1e-20 ? leaf_divide(ag, fe) : 0.0;
    float ps = po0;
    if (je > 0.0) {
        precise float pn = po0 * ja;
        ps = leaf_divide(pn, je);
    }
    if (!leaf_is_finite(ps)) ps = po0;

    precise float xv = 1.0 - leaf_divide(ps, po0);
    const float x = leaf_fmax(xv, 0.0);
    const float x_pow = reproducible_powf(x, 2.83);
    precise float knn = 2.7627199 * x_pow;
    const float kn = leaf_divide(knn, x_pow + 0.114);
    precise float fmd = kf + kd + kn;
    const float fm = leaf_divide(kf, fmd);
    precise float fs = fm * (1.0 - ps);

    LeafOutputs o;
    o.an = an;
    o.gs = gs;
    o.ci = leaf_divide(ci, ppm2bar);
    o.phi_f = inp.quantum_yield > 0.0 ? fs : 0.0;
    o.converged = 1u;
    return o;
}

LeafOutputs solve_leaf(LeafInputs inp) {
    return inp.formulation == 0u ? solve_leaf_scope(inp) : solve_leaf_jmax(inp);
}

// ---- Leaf energy budget ---------------------------------------------------

struct LeafEnergyInputs {
    float absorbed_shortwave;
    float absorbed_longwave;
    float air_temperature;
    float vapor_pressure;
    float pressure;
    float wind;
    float emissivity;
    float sidedness;
    float leaf_width;
    float stomata_sides;
    float aerodynamic_resistance;  // s m-1; 0 or less: from leaf width and wind
};

struct LeafEnergyFluxes {
    float net_radiation;
    float sensible_heat;
    float latent_heat;
    float residual;
    float derivative;
};

const float kLeafAirDensity = 1.225;
const float kLeafAirHeatCapacity = 1005.0;
const float kLeafPsychrometric = 66.0;
const float kLeafStefanBoltzmann = 5.6703744e-8;
const float kLeafGasConstant = 8.314;

// A given boundary-layer resistance is the whole leaf's; a computed one is
// per side.
LeafEnergyFluxes leaf_energy_fluxes(LeafEnergyInputs e, float t, float gs) {
    precise float tc = t - 273.15;
    const bool given = e.aerodynamic_resistance > 0.0;
    const float ra = given ? e.aerodynamic_resistance : 200.0 * leaf_sqrt(leaf_divide(e.leaf_width, leaf_fmax(e.wind, 0.1)));
    precise float ra_p = ra;
    precise float sensible_factor =
        given ? kLeafAirDensity * kLeafAirHeatCapacity : e.sidedness * kLeafAirDensity * kLeafAirHeatCapacity;
    precise float esn = 17.27 * tc;
    precise float es = 610.78 * reproducible_expf(leaf_divide(esn, tc + 237.3));
    precise float t3 = t * t * t;
    precise float t4 = t * t * t * t;
    LeafEnergyFluxes f;
    precise float net = e.absorbed_shortwave + e.absorbed_longwave -
                        e.emissivity * e.sidedness * kLeafStefanBoltzmann * t4;
    f.net_radiation = net;
    precise float sensible = leaf_divide(sensible_factor, ra_p) * (t - e.air_temperature);
    f.sensible_heat = sensible;
    precise float latent_num = leaf_divide(e.stomata_sides * kLeafAirDensity * kLeafAirHeatCapacity, kLeafPsychrometric);
    precise float rs = leaf_divide(leaf_divide(e.pressure, kLeafGasConstant * t), leaf_fmax(gs, 1e-12));
    precise float g_latent = leaf_divide(latent_num, rs + ra_p);
    precise float latent = g_latent * (es - e.vapor_pressure);
    f.latent_heat = latent;
    precise float residual = net - sensible - latent;
    f.residual = residual;
    precise float dtc = tc + 237.3;
    // 17.27 x 237.3 as the processor's float product.
    const float k_tetens = uintBitsToFloat(0x4580115fu);
    precise float d_rad = -4.0 * e.sidedness * e.emissivity * kLeafStefanBoltzmann * t3;
    precise float d_lat = leaf_divide(k_tetens * es, dtc * dtc) * g_latent;
    precise float derivative = d_rad - leaf_divide(sensible_factor, ra_p) - d_lat;
    f.derivative = derivative;
    return f;
}

struct LeafTemperatureStep {
    float next;
    bool converged;
};

// Steps of at most `max_step` K (10 for leaves); iterates kept in
// [200, 350] K, and one the range cut never converges.
LeafTemperatureStep leaf_temperature_newton_step(float t, float residual, float derivative, float tolerance,
                                                 float max_step) {
    float unbounded = t;
    if (abs(derivative) > 1e-12) {
        precise float u = t - leaf_clamp(leaf_divide(residual, derivative), -max_step, max_step);
        unbounded = u;
    }
    const float next = leaf_clamp(unbounded, 200.0, 350.0);
    const bool inside = unbounded >= 200.0 && unbounded <= 350.0;
    precise float change = abs(next - t);
    return LeafTemperatureStep(next, inside && tolerance > change);
}

LeafTemperatureStep leaf_temperature_newton_step(float t, float residual, float derivative, float tolerance) {
    return leaf_temperature_newton_step(t, residual, derivative, tolerance, 10.0);
}

struct LeafEnergyResult {
    LeafOutputs leaf;
    float temperature;
    float net_radiation;
    float sensible_heat;
    float latent_heat;
};

LeafEnergyResult evaluate_leaf_energy(LeafInputs inp, LeafEnergyInputs energy) {
    const LeafOutputs leaf = solve_leaf(inp);
    const LeafEnergyFluxes f = leaf_energy_fluxes(energy, inp.temperature, leaf.gs);
    return LeafEnergyResult(leaf, inp.temperature, f.net_radiation, f.sensible_heat, f.latent_heat);
}

// Newton from the temperature of `inp`, the leaf model evaluated at every
// iterate; its max_iterations and tolerance serve both loops.
LeafEnergyResult solve_leaf_energy(LeafInputs inp, LeafEnergyInputs energy) {
    float t = inp.temperature;
    for (int k = 0; k < inp.max_iterations; ++k) {
        inp.temperature = t;
        const float gs = solve_leaf(inp).gs;
        const LeafEnergyFluxes f = leaf_energy_fluxes(energy, t, gs);
        const LeafTemperatureStep step = leaf_temperature_newton_step(t, f.residual, f.derivative, inp.tolerance);
        t = step.next;
        if (step.converged) {
            inp.temperature = t;
            LeafEnergyResult r = evaluate_leaf_energy(inp, energy);
            r.leaf.converged = r.leaf.converged != 0u ? 1u : 0u;
            return r;
        }
    }
    inp.temperature = t;
    LeafEnergyResult r = evaluate_leaf_energy(inp, energy);
    r.leaf.converged = 0u;
    return r;
}
