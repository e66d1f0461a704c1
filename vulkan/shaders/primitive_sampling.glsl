// Points and cosine directions on a primitive for the energy balance, drawn
// as the processor draws them: one stream per (primitive, sample), seeded
// with primitive * 1000003 + sample on sequence 1, the point first.
// Needs pcg32.glsl.

#include "math_constants.glsl"

Pcg32 primitive_sample_stream(uint primitive, uint sample_index) {
    uint high, low;
    umulExtended(primitive, 1000003u, high, low);
    return pcg_seed(pcg_add(uvec2(low, high), uvec2(sample_index, 0u)), uvec2(1u, 0u));
}

// Barycentric weights (w of the first vertex, u, v of the others).
vec3 primitive_sample_weights(inout Pcg32 rng) {
    float u = pcg_next_float(rng);
    float v = pcg_next_float(rng);
    if (u + v > 1.0) {
        u = 1.0 - u;
        v = 1.0 - v;
    }
    return vec3(1.0 - u - v, u, v);
}

void coordinate_system(vec3 n, out vec3 s, out vec3 t) {
    if (abs(n.x) > abs(n.y)) {
        const float inv = 1.0 / sqrt(n.x * n.x + n.z * n.z);
        t = vec3(n.z * inv, 0.0, -n.x * inv);
    } else {
        const float inv = 1.0 / sqrt(n.y * n.y + n.z * n.z);
        t = vec3(0.0, n.z * inv, -n.y * inv);
    }
    s = cross(t, n);
}

// The first draw turns the azimuth, the second sets the radius on the disk.
vec3 sample_cosine_direction(vec3 n, inout Pcg32 rng) {
    const float azimuth = pcg_next_float(rng);
    const float radius = pcg_next_float(rng);
    const float r = sqrt(radius);
    const float phi = 2.0 * kPi * azimuth;
    const float x = r * cos(phi);
    const float y = r * sin(phi);
    const float z = sqrt(max(0.0, 1.0 - x * x - y * y));
    vec3 s, t;
    coordinate_system(n, s, t);
    return x * s + y * t + z * n;
}
