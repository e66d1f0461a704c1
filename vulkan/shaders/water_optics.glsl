// Water surface optics shared by the surface closures of every pass: the
// unpolarised Fresnel reflectance and the wind-aligned slope statistics.
// The includer defines kPi.

float water_fresnel_unpolarized(float cos_theta, float n) {
    const float c = min(max(abs(cos_theta), 0.0), 1.0);
    const float eta = max(n, 1.000001);
    const float sin2_t = max(1.0 - c * c, 0.0) / (eta * eta);
    const float cos_t = sqrt(max(1.0 - sin2_t, 0.0));
    const float rs = (c - eta * cos_t) / max(abs(c + eta * cos_t), 1e-12);
    const float rp = (eta * c - cos_t) / max(abs(eta * c + cos_t), 1e-12);
    return 0.5 * (rs * rs + rp * rp);
}

vec2 water_wind_axis(vec2 wind) {
    const float len2 = wind.x * wind.x + wind.y * wind.y;
    if (!(len2 > 1e-12)) return vec2(1.0, 0.0);
    const float inv = 1.0 / sqrt(len2);
    return vec2(wind.x * inv, wind.y * inv);
}

float water_smith_g1(vec3 d, float var_up, float var_cross, vec2 wind) {
    if (!(d.z > 0.0)) return 0.0;
    const float s2 = max(d.x * d.x + d.y * d.y, 0.0);
    if (s2 <= 1e-14) return 1.0;
    const float s = sqrt(s2);
    const float tan_theta = s / d.z;
    const float cos_phi = d.x / s, sin_phi = d.y / s;
    const vec2 u = water_wind_axis(wind);
    const float c_up = cos_phi * u.x + sin_phi * u.y;
    const float c_cross = -u.y * cos_phi + u.x * sin_phi;
    const float sigma = sqrt(2.0 * (var_up * c_up * c_up + var_cross * c_cross * c_cross));
    const float a = 1.0 / max(sigma * tan_theta, 1e-12);
    if (a >= 1.6) return 1.0;
    return (3.535 * a + 2.181 * a * a) / (1.0 + 2.276 * a + 2.577 * a * a);
}

float water_slope_distribution(vec3 h, float var_up, float var_cross, vec2 wind) {
    if (!(var_up > 0.0 && var_cross > 0.0)) return 0.0;
    const vec2 u = water_wind_axis(wind);
    const float sx = h.x / h.z, sy = h.y / h.z;
    const float s_up = u.x * sx + u.y * sy;
    const float s_cross = -u.y * sx + u.x * sy;
    const float hz2 = h.z * h.z;
    const float norm = max(2.0 * kPi * sqrt(var_up * var_cross) * hz2 * hz2, 1e-20);
    return exp(-0.5 * (s_up * s_up / var_up + s_cross * s_cross / var_cross)) / norm;
}
