// The sky forms the processor evaluates from the spectral table: the
// Hosek-Wilkie model and the directional sky table, every block
// bounds-checked against the table. Needs `spectral` and `int table_size()`
// (the table without what a pass stores after it).
#include "table_entry.glsl"

// Start of band `band`'s block of `block` values, or -1 when it does not lie wholly in the table.
// The blocks that lie wholly in the table from `offset` on are a table of
// their own, which `band` indexes; no sum can wrap.
int band_block(int offset, int band, int block) {
    if (!table_has_block(offset, 0, table_size())) return -1;
    return table_has_entry(band, (table_size() - offset) / block) ? offset + block * band : -1;
}

float hosek_wilkie_radiance(int offset, vec3 sun, vec3 direction, int band) {
    const int at = band_block(offset, band, 10);
    if (at < 0) return 0.0;
    float p[10];
    for (int k = 0; k < 10; ++k) p[k] = spectral[at + k];
    if (!(p[9] > 0.0)) return 0.0;
    const float cos_gamma = clamp(dot3(direction, sun), -1.0, 1.0);
    const float gamma = acos(cos_gamma);
    const float c = max(direction.z, 0.001);
    const float f = (1.0 + p[0] * exp(p[1] / c)) *
                    (1.0 + p[2] * exp(p[3] * gamma) + p[4] * cos_gamma * cos_gamma + p[5] * exp(p[6] * gamma * gamma) +
                     p[7] * sqrt(c) + p[8]);
    const float cos_theta_s = clamp(sun.z, 0.0, 1.0);
    const float theta_s = acos(cos_theta_s);
    const float z = (1.0 + p[0] * exp(p[1])) * (1.0 + p[2] * exp(p[3] * theta_s) + p[4] * cos_theta_s * cos_theta_s +
                                                 p[5] * exp(p[6] * theta_s * theta_s) + p[7] + p[8]);
    const float radiance = p[9] * f / max(z, 0.001);
    return radiance > 0.0 ? radiance : 0.0;
}

float directional_sky_radiance(int offset, vec3 direction, int band) {
    if (!(direction.z > 0.0)) return 0.0;
    const int block = band_block(offset, band, 16 * 32);
    if (block < 0) return 0.0;
    const float t = (2.0 / kPi) * acos(min(direction.z, 1.0)) * 15.0;
    const int r = min(int(t), 14);
    const float f = t - float(r);
    float a = atan(direction.x, -direction.y);
    if (a < 0.0) a += 2.0 * kPi;
    a *= 32.0 / (2.0 * kPi);
    if (isnan(a)) return 0.0;
    const float a_floor = floor(a);
    const int j = int(a_floor) % 32;
    const int j_next = (j + 1) % 32;
    const float g = a - a_floor;
    const int row = block + r * 32, row_up = row + 32;
    const float lower = spectral[row + j] + (spectral[row + j_next] - spectral[row + j]) * g;
    const float upper = spectral[row_up + j] + (spectral[row_up + j_next] - spectral[row_up + j]) * g;
    const float radiance = lower + (upper - lower) * f;
    return radiance > 0.0 ? radiance : 0.0;
}
