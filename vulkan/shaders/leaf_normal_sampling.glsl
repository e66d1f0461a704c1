// The orientation of the leaf a path collides with inside a turbid medium:
// inclination from the medium's leaf angle distribution, uniform azimuth,
// accepted in proportion to the leaf's area projected on the travel
// direction. Draws from the path's stream as the host does. Include after
// pcg32.glsl.

float sample_leaf_inclination(int leaf_angle_type, inout Pcg32 rng) {
    if (leaf_angle_type == 0) return acos(pcg_next_float(rng));
    if (leaf_angle_type == 5) return pcg_next_float(rng) * 1.5707964;
    const float k = leaf_angle_type <= 2 ? 2.0 : 4.0;
    const float s = (leaf_angle_type == 1 || leaf_angle_type == 4) ? 1.0 : -1.0;
    for (int i = 0; i < 64; ++i) {
        const float theta = pcg_next_float(rng) * 1.5707964;
        if ((s * cos(k * theta) + 1.0) * 0.5 >= pcg_next_float(rng)) return theta;
    }
    return 0.0;
}

vec3 sample_leaf_normal(int leaf_angle_type, vec3 direction, inout Pcg32 rng) {
    for (int i = 0; i < 64; ++i) {
        const float theta = sample_leaf_inclination(leaf_angle_type, rng);
        const float phi = 6.2831855 * pcg_next_float(rng);
        const vec3 n = vec3(sin(theta) * cos(phi), sin(theta) * sin(phi), cos(theta));
        if (abs(n.x * direction.x + n.y * direction.y + n.z * direction.z) >= pcg_next_float(rng)) return n;
    }
    return vec3(0.0, 0.0, 1.0);
}
