// The four registered surface models of the processor's closures
// (Lambertian, diffuse transmitter, RPV, water): the closure of a material
// whose parameters are constants of the spectral table, its evaluation and
// its direction sampling, in local shading coordinates (+z the normal).
// Needs `float spectral_value(int index)` (NaN outside the table).
#define REGISTERED_SURFACES_GLSL 1

#include "math_constants.glsl"
#include "table_entry.glsl"

// The models' 32-bit identifiers (FNV-1a of their names, as the host registers them).
const uint kSurfaceLambertian = 0x3AD8A4A5u;
const uint kSurfaceDiffuseTransmitter = 0x7BBE3950u;
const uint kSurfaceRpv = 0x8C7944C6u;
const uint kSurfaceWater = 0xE7257071u;

const int kClosureDiffuse = 0;
const int kClosureRpv = 1;
const int kClosureWater = 2;

struct Closure {
    bool valid;
    float reflectance_front, reflectance_back, transmittance, reflectance;
    float rpv_rho0, rpv_k, rpv_theta, rpv_rho_c;
    float water_diffuse, water_var_up, water_var_cross, water_wind_azimuth_deg, refractive_index;
};

Closure invalid_closure() {
    Closure c;
    c.valid = false;
    c.reflectance_front = c.reflectance_back = c.transmittance = c.reflectance = 0.0;
    c.rpv_rho0 = c.rpv_k = c.rpv_theta = c.rpv_rho_c = 0.0;
    c.water_diffuse = c.water_var_up = c.water_var_cross = c.water_wind_azimuth_deg = 0.0;
    c.refractive_index = 1.34;
    return c;
}

bool registered_surface_model(uint model) {
    return model == kSurfaceLambertian || model == kSurfaceDiffuseTransmitter || model == kSurfaceRpv ||
           model == kSurfaceWater;
}

// The closure kind material compilation gives a registered model.
int model_closure_kind(uint model) {
    if (model == kSurfaceRpv) return kClosureRpv;
    if (model == kSurfaceWater) return kClosureWater;
    return kClosureDiffuse;
}

bool unit_interval(float v) { return v >= 0.0 && v <= 1.0; }

Closure diffuse_closure(float r, float rb, float t, int energy_policy, bool back) {
    if (!unit_interval(r) || !unit_interval(rb) || !unit_interval(t)) return invalid_closure();
    const float excess = max(r + t, rb + t);
    if (excess > 1.0) {
        if (energy_policy != 1) return invalid_closure();  // 1: rescale
        r /= excess;
        rb /= excess;
        t /= excess;
    }
    Closure c = invalid_closure();
    c.valid = true;
    c.reflectance_front = r;
    c.reflectance_back = rb;
    c.transmittance = t;
    c.reflectance = back ? rb : r;
    return c;
}

Closure rpv_closure(float rho0, float k, float theta, float rho_c) {
    if (!unit_interval(rho0) || !(k >= 0.0 && k <= 2.0) || !(theta > -1.0 && theta < 1.0) || !unit_interval(rho_c))
        return invalid_closure();
    Closure c = invalid_closure();
    c.valid = true;
    c.reflectance_front = c.reflectance_back = c.reflectance = rho0;
    c.rpv_rho0 = rho0;
    c.rpv_k = k;
    c.rpv_theta = theta;
    c.rpv_rho_c = rho_c;
    return c;
}

bool finite_value(float v) { return !isnan(v) && !isinf(v); }

Closure water_closure(float d, float var_up, float var_cross, float azimuth, float n) {
    const bool ok = unit_interval(d) && finite_value(var_up) && var_up > 0.0 && finite_value(var_cross) &&
                    var_cross > 0.0 && azimuth >= 0.0 && azimuth < 360.0 && n > 1.0 && n < 2.0;
    if (!ok) return invalid_closure();
    Closure c = invalid_closure();
    c.valid = true;
    c.reflectance_front = c.reflectance_back = c.reflectance = d;
    c.water_diffuse = d;
    c.water_var_up = var_up;
    c.water_var_cross = var_cross;
    c.water_wind_azimuth_deg = azimuth;
    c.refractive_index = n;
    return c;
}

// The closure of kind `kind` from its evaluated parameters: diffuse (R, Rb,
// T) in p0..p2, RPV (rho0, k, theta, rho_c) in p0..p3, water (diffuse
// reflectance, upwind and crosswind slope variances, wind azimuth, refractive
// index) in p0..p4. The constant closures and the field closures both come
// through here.
Closure closure_from_parameters(int kind, float p0, float p1, float p2, float p3, float p4, int policy, bool back) {
    if (kind == kClosureRpv) return rpv_closure(p0, p1, p2, p3);
    if (kind == kClosureWater) return water_closure(p0, p1, p2, p3, p4);
    if (kind == kClosureDiffuse) return diffuse_closure(p0, p1, p2, policy, back);
    return invalid_closure();
}

// Parameter k of a material in band `band`: spectral[offset + k * bands + band].
float direct_parameter(int offset, int k, int bands, int band) { return spectral_value(offset + k * bands + band); }

// The closure of a registered-surface material whose property has closure
// kind `kind` and energy policy `policy`, in band `band` of `bands`.
Closure constant_closure(uint model, int kind, int policy, int offset, int bands, int band, bool back) {
    if (!table_has_entry(band, bands) || offset < 0) return invalid_closure();
    float p[5];
    for (int k = 0; k < 5; ++k) p[k] = direct_parameter(offset, k, bands, band);
    if (kind == kClosureDiffuse) {
        // Only the sided models carry Rb and T after R.
        const bool sided = model == kSurfaceDiffuseTransmitter || model == kSurfaceRpv || model == kSurfaceWater;
        if (!sided) {
            p[1] = p[0];
            p[2] = 0.0;
        }
    }
    return closure_from_parameters(kind, p[0], p[1], p[2], p[3], p[4], policy, back);
}

// The model's four parameters from its closure.
vec4 surface_parameters(uint model, Closure c) {
    if (model == kSurfaceLambertian) return vec4(c.reflectance_front, 0.0, 0.0, 0.0);
    if (model == kSurfaceDiffuseTransmitter) return vec4(c.reflectance_front, c.reflectance_back, c.transmittance, 0.0);
    if (model == kSurfaceRpv) return vec4(c.rpv_rho0, c.rpv_k, c.rpv_theta, c.rpv_rho_c);
    if (model == kSurfaceWater) return vec4(c.water_diffuse, c.refractive_index, c.water_var_up, c.water_var_cross);
    return vec4(0.0);
}

// ---- water optics ----

#include "water_optics.glsl"

// The wind direction in the tangent frame (s, t) of the hit.
vec2 water_wind_tangent(float azimuth_deg, vec3 s, vec3 t) {
    const float phi = azimuth_deg * (kPi / 180.0);
    const vec3 w = vec3(sin(phi), -cos(phi), 0.0);
    return vec2(dot3(s, w), dot3(t, w));
}

vec3 unit(vec3 v) {
    const float inv = 1.0 / sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return vec3(v.x * inv, v.y * inv, v.z * inv);
}

// ---- evaluation ----

float evaluate_surface(uint model, vec4 p, vec3 wo, vec3 wi, bool back, vec2 wind) {
    const float mu_o = wo.z, mu_i = wi.z;
    if (model == kSurfaceLambertian) return (mu_o > 0.0 && mu_i > 0.0) ? p.x * kInvPi : 0.0;
    if (model == kSurfaceDiffuseTransmitter) {
        if (!(mu_o > 0.0)) return 0.0;
        if (mu_i > 0.0) return (back ? p.y : p.x) * kInvPi;
        return p.z * kInvPi;
    }
    if (model == kSurfaceRpv) {
        if (!(mu_o > 0.0 && mu_i > 0.0)) return 0.0;
        const float rho0 = p.x, k = p.y, theta = p.z, rho_c = p.w;
        const float m = pow(mu_o, k - 1.0) * pow(mu_i, k - 1.0);
        const float cos_g = dot3(wo, wi);
        const float r = 1.0 + theta * theta + 2.0 * theta * cos_g;
        const float f = (1.0 - theta * theta) / (r * sqrt(max(r, 1e-6)));
        const float sin_o = sqrt(max(1.0 - mu_o * mu_o, 0.0));
        const float sin_i = sqrt(max(1.0 - mu_i * mu_i, 0.0));
        const float tan_o = abs(mu_o) < 1e-6 ? 0.0 : sin_o / mu_o;
        const float tan_i = abs(mu_i) < 1e-6 ? 0.0 : sin_i / mu_i;
        float cos_phi = 0.0;
        if (sin_o > 1e-6 && sin_i > 1e-6)
            cos_phi = clamp((wo.x / sin_o) * (wi.x / sin_i) + (wo.y / sin_o) * (wi.y / sin_i), -1.0, 1.0);
        const float g = sqrt(max(tan_o * tan_o + tan_i * tan_i - 2.0 * tan_o * tan_i * cos_phi, 0.0));
        const float value = rho0 * m * f * (1.0 + (1.0 - rho_c) / (1.0 + g));
        return (value > 0.0 ? value : 0.0) * kInvPi;  // NaN to 0
    }
    if (model == kSurfaceWater) {
        if (back || !(mu_o > 0.0 && mu_i > 0.0)) return 0.0;
        const float diffuse = max(p.x, 0.0) * kInvPi;
        const vec3 sum = wo + wi;
        if (dot3(sum, sum) <= 1e-16) return diffuse;
        const vec3 h = unit(sum);
        const float wo_h = dot3(wo, h);
        if (!(h.z > 0.0) || !(wo_h > 0.0)) return diffuse;
        const float d_h = water_slope_distribution(h, p.z, p.w, wind);
        if (d_h == 0.0) return diffuse;
        const float fresnel = water_fresnel_unpolarized(wo_h, p.y);
        const float g = water_smith_g1(wo, p.z, p.w, wind) * water_smith_g1(wi, p.z, p.w, wind);
        return diffuse + g * fresnel * d_h / max(4.0 * mu_o * mu_i, 1e-12);
    }
    return 0.0;
}

// ---- sampling ----

vec3 sample_cosine_hemisphere(float u1, float u2) {
    const float r = sqrt(u1);
    const float phi = kTwoPi * u2;
    const float x = r * cos(phi);
    const float y = r * sin(phi);
    return vec3(x, y, sqrt(max(0.0, 1.0 - x * x - y * y)));
}

// A direction and its density (0: no sample).
struct DirectionSample {
    vec3 wi;
    float pdf;
};

float water_specular_pdf(vec4 p, vec3 wo, vec3 wi, vec2 wind) {
    if (!(wo.z > 0.0) || !(p.z > 0.0 && p.w > 0.0)) return 0.0;
    const vec3 sum = wo + wi;
    if (dot3(sum, sum) <= 1e-16) return 0.0;
    const vec3 h = unit(sum);
    const float wi_h = abs(dot3(wi, h));
    if (!(h.z > 0.0) || wi_h <= 1e-12 || !(dot3(wo, h) > 0.0)) return 0.0;
    return water_slope_distribution(h, p.z, p.w, wind) * h.z / (4.0 * wi_h);
}

DirectionSample make_sample(vec3 wi, float pdf) { return DirectionSample(wi, pdf > 0.0 ? pdf : 0.0); }

DirectionSample sample_surface(uint model, vec4 p, vec3 wo, bool back, vec2 wind, float u1, float u2, float u3) {
    if (model == kSurfaceLambertian || model == kSurfaceRpv) {
        const vec3 wi = sample_cosine_hemisphere(u1, u2);
        return make_sample(wi, max(wi.z, 0.0) * kInvPi);
    }
    if (model == kSurfaceDiffuseTransmitter) {
        const float reflectance = back ? p.y : p.x, transmittance = p.z;
        if (reflectance + transmittance < 1e-8) return DirectionSample(vec3(0.0, 0.0, 1.0), 1.0);
        const float q = reflectance / (reflectance + transmittance);
        const vec3 d = sample_cosine_hemisphere(u2, u3);
        const float cosine_density = max(d.z, 0.0) * kInvPi;
        if (u1 < q) return make_sample(d, q * cosine_density);
        return make_sample(vec3(d.x, d.y, -d.z), (1.0 - q) * cosine_density);
    }
    if (model == kSurfaceWater) {
        if (back) return DirectionSample(vec3(0.0, 0.0, 1.0), 0.0);
        float pd = 0.0;
        if (p.x > 0.0) {
            const float f0 = water_fresnel_unpolarized(1.0, p.y);
            pd = min(max(p.x / max(f0 + p.x, 1e-8), 0.05), 0.95);
        }
        vec3 wi;
        if (u1 < pd) {
            wi = sample_cosine_hemisphere(u2, u3);
            if (!(wi.z > 0.0)) return DirectionSample(wi, 0.0);
        } else {
            const float rho = sqrt(-log(max(1.0 - min(max(u2, 0.0), 0.99999988), 1e-12)));
            const float alpha = kTwoPi * u3;
            const float s_up = sqrt(2.0 * p.z) * rho * cos(alpha);
            const float s_cross = sqrt(2.0 * p.w) * rho * sin(alpha);
            const vec2 u = water_wind_axis(wind);
            const vec3 m = unit(vec3(u.x * s_up - u.y * s_cross, u.y * s_up + u.x * s_cross, 1.0));
            const float cm = dot3(wo, m);
            if (!(cm > 0.0)) return DirectionSample(vec3(0.0, 0.0, 1.0), 0.0);
            wi = vec3(2.0 * cm * m.x - wo.x, 2.0 * cm * m.y - wo.y, 2.0 * cm * m.z - wo.z);
            if (!(wi.z > 0.0)) return DirectionSample(wi, 0.0);
            wi = unit(wi);
        }
        return make_sample(wi, (1.0 - pd) * water_specular_pdf(p, wo, wi, wind) + pd * max(wi.z, 0.0) * kInvPi);
    }
    return DirectionSample(vec3(0.0), 0.0);
}
