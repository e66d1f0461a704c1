#version 460
// Turbid sampling candidates: candidate first + k of one owner's sequence per
// invocation, the port of turbid_sampling_candidate
// (common/turbid/sampling/turbid_candidate_kernel.h) rule for rule, so that
// the records equal the processor's bit for bit: a scrambled Sobol point in
// the owner's bounds, kept when it lies inside the owner's closed boundary,
// with a leaf normal from the owner's leaf angle distribution. Float
// arithmetic is precise (no fused multiply-adds), quotients and roots are
// taken as the processor's IEEE float operations give them.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 128) in;

layout(std430, set = 0, binding = 0) readonly buffer Corners { vec4 corners[]; };  // three per triangle
layout(std430, set = 0, binding = 1) writeonly buffer Positions { vec4 positions[]; };
layout(std430, set = 0, binding = 2) writeonly buffer Normals { vec4 normals[]; };
layout(std430, set = 0, binding = 3) writeonly buffer Indices { uint indices[]; };
layout(std430, set = 0, binding = 4) writeonly buffer Statuses { uint statuses[]; };

layout(push_constant) uniform Push {
    uint triangle_count;
    uint stream_key;
    uint leaf_angle_distribution;
    int orientation;
    uint first_index;
    uint count;
    uint pad0;
    uint pad1;
    vec3 bounds_min;
    uint pad2;
    vec3 bounds_max;
    uint pad3;
} pc;

#include "../linear_index.glsl"
#include "../exact_float.glsl"
#include "../double_math.glsl"
#include "turbid_sampling_trig.glsl"

const uint kPlanophile = 1u;
const uint kErectophile = 2u;
const uint kPlagiophile = 3u;
const uint kSpherical = 0u;
const uint kUniform = 5u;

uint turbid_sampling_mix(uint x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Direction number k of Sobol dimension 0, 1, 2, 3 or 5.
uint sobol_direction(int dimension, int k) {
    uint v[32];
    if (dimension == 0) {
        for (int j = 0; j < 32; ++j) v[j] = 0x80000000u >> j;
    } else if (dimension == 1) {
        v[0] = 0x80000000u;
        for (int j = 1; j < 32; ++j) v[j] = v[j - 1] ^ (v[j - 1] >> 1);
    } else if (dimension == 2) {
        v[0] = 0x80000000u, v[1] = 0xC0000000u;
        for (int j = 2; j < 32; ++j) v[j] = v[j - 1] ^ v[j - 2] ^ (v[j - 2] >> 2);
    } else if (dimension == 3) {
        v[0] = 0x80000000u, v[1] = 0xC0000000u, v[2] = 0x20000000u;
        for (int j = 3; j < 32; ++j) v[j] = v[j - 2] ^ v[j - 3] ^ (v[j - 3] >> 3);
    } else {
        v[0] = 0x80000000u, v[1] = 0x40000000u, v[2] = 0x60000000u, v[3] = 0x30000000u;
        for (int j = 4; j < 32; ++j) v[j] = v[j - 3] ^ v[j - 4] ^ (v[j - 4] >> 4);
    }
    return v[k];
}

uint sobol_raw_value(int dimension, uint index) {
    const uint gray = index ^ (index >> 1);
    uint value = 0u;
    for (int k = 0; k < 32; ++k) {
        if (((gray >> k) & 1u) != 0u) value ^= sobol_direction(dimension, k);
    }
    return value;
}

uint nested_scramble(uint raw, uint stream_key, int dimension) {
    const uint dimension_constant = uint(dimension) * 0x9E3779B9u;
    uint prefix = 0u;
    uint position_salt = 0x378D82F5u;
    for (int b = 31; b >= 0; --b) {
        const uint h = turbid_sampling_mix(stream_key ^ position_salt ^ prefix ^ dimension_constant);
        prefix = 2u * prefix + (((raw >> b) & 1u) ^ (h & 1u));
        position_salt += 0x7A143595u;
    }
    return prefix;
}

uint scrambled_sobol(uint index, uint stream_key, int dimension) {
    return nested_scramble(sobol_raw_value(dimension, index), stream_key, dimension);
}

float unit_float(uint value) {
    precise float u = float(value) * uintBitsToFloat(0x2F800000u) + uintBitsToFloat(0x2F000000u);  // 2^-32, 2^-33
    return u;
}

const float kBelowOne = 0.99999994;  // the largest float below 1

uint cordic_abs_sine(int z) {
    const int kAngles[24] = int[24](843314857, 497837829, 263043837, 133525159, 67021687, 33543516, 16775851,
                                    8388437, 4194283, 2097149, 1 << 20, 1 << 19, 1 << 18, 1 << 17, 1 << 16,
                                    1 << 15, 1 << 14, 1 << 13, 1 << 12, 1 << 11, 1 << 10, 1 << 9, 1 << 8, 1 << 7);
    int x = 652032874;
    int y = 0;
    for (int k = 0; k < 24; ++k) {
        const int xs = x >> k, ys = y >> k;
        if (z >= 0) {
            x -= ys, y += xs, z -= kAngles[k];
        } else {
            x += ys, y -= xs, z += kAngles[k];
        }
    }
    return y < 0 ? uint(-y) : uint(y);
}

// (a * b) >> shift for shift in [1, 32], of the full 64-bit product.
uint product_shifted(uint a, uint b, int shift) {
    uint high, low;
    umulExtended(a, b, high, low);
    return shift == 32 ? high : (high << (32 - shift)) | (low >> shift);
}

// The products the distribution adds stay below 2^31, so sums fit 33 bits.
uint saturating_add(uint a, uint b) {
    uint carry;
    const uint sum = uaddCarry(a, b, carry);
    return carry != 0u ? 0xFFFFFFFFu : sum;
}
uint flooring_sub(uint a, uint b) { return a > b ? a - b : 0u; }

uint de_wit_distribution(uint distribution, uint angle) {
    if (distribution == kPlanophile || distribution == kErectophile) {
        const uint folded = angle <= 0x80000000u ? angle : 0u - angle;
        const uint z = product_shifted(folded, 0xC90FDAA2u, 32);
        if (z == 0u) return angle;
        const uint c = product_shifted(cordic_abs_sine(int(z)), 0x517CC1B7u, 30);
        return distribution == kPlanophile ? saturating_add(angle, c) : flooring_sub(angle, c);
    }
    uint folded;
    bool negative;
    if (angle <= 0x40000000u) {
        folded = angle, negative = false;
    } else if (angle <= 0x80000000u) {
        folded = 0x80000000u - angle, negative = false;
    } else if (angle <= 0xC0000000u) {
        folded = angle - 0x80000000u, negative = true;
    } else {
        folded = 0u - angle, negative = true;
    }
    const uint z = folded + product_shifted(folded, 0x921FB544u, 32);
    if (z == 0u) return angle;
    const uint c = product_shifted(cordic_abs_sine(int(z)), 0x28BE60DCu, 30);
    const bool add = (distribution == kPlagiophile) == negative;
    return add ? saturating_add(angle, c) : flooring_sub(angle, c);
}

float de_wit_inverse(uint distribution, uint target) {
    uint lo = 0u, hi = 0xFFFFFFFFu;
    for (int i = 0; i < 32; ++i) {
        const uint mid = lo + ((hi - lo) >> 1);
        if (de_wit_distribution(distribution, mid) < target) {
            lo = mid + 1u;
        } else {
            hi = mid;
        }
    }
    precise float theta = float(lo) * uintBitsToFloat(0x2FC90FDBu);  // (pi/2) / 2^32
    return theta;
}

void leaf_zenith(uint distribution, uint scrambled, out float cos_theta, out float sin_theta) {
    const float u = unit_float(scrambled);
    float theta;
    if (distribution == kSpherical) {
        theta = float(acos_of_float(std_min(u, kBelowOne)));
    } else if (distribution == kUniform) {
        if (!(u < kBelowOne)) {
            cos_theta = uintBitsToFloat(0x33A22169u), sin_theta = 1.0;
            return;
        }
        precise float t = u * uintBitsToFloat(0x3FC90FDBu);
        theta = t;
    } else {
        theta = de_wit_inverse(distribution, scrambled);
    }
    sampling_sin_cos(theta, sin_theta, cos_theta);
}

// The point test of closed_boundary_point_test.h.
float dot3(vec3 a, vec3 b) {
    precise float d = a.x * b.x + a.y * b.y + a.z * b.z;
    return d;
}
vec3 cross3(vec3 a, vec3 b) {
    precise vec3 c = vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    return c;
}

float triangle_solid_angle(vec3 p, vec3 w0, vec3 w1, vec3 w2) {
    precise vec3 a = w0 - p;
    precise vec3 b = w1 - p;
    precise vec3 c = w2 - p;
    const float la = sqrt_float(dot3(a, a)), lb = sqrt_float(dot3(b, b)), lc = sqrt_float(dot3(c, c));
    const float ab = dot3(a, b), ac = dot3(a, c), bc = dot3(b, c);
    precise float denominator = la * lb * lc + ab * lc + ac * lb + bc * la;
    const float numerator = dot3(a, cross3(b, c));
    return 2.0 * sampling_coarse_atan2(numerator, denominator);
}

bool closed_boundary_contains(vec3 p) {
    precise float omega = 0.0;
    for (uint t = 0u; t < pc.triangle_count; ++t) {
        const vec3 w0 = corners[3u * t].xyz, w1 = corners[3u * t + 1u].xyz, w2 = corners[3u * t + 2u].xyz;
        precise vec3 e1 = w1 - w0;
        precise vec3 e2 = w2 - w0;
        precise vec3 rel = p - w0;
        const vec3 normal = cross3(e1, e2);
        const float nn = dot3(normal, normal);
        const float height = dot3(normal, rel);
        precise float height2 = height * height;
        precise float tolerance = nn * uintBitsToFloat(0x2B8CBCCCu);  // 1e-12
        if (nn > uintBitsToFloat(0x1E3CE508u) && height2 <= tolerance) {
            const float a = dot3(e1, e1), b = dot3(e1, e2), c = dot3(e2, e2);
            precise float den = a * c - b * b;
            if (den > uintBitsToFloat(0x1E3CE508u)) {
                const float f1 = dot3(e1, rel), f2 = dot3(e2, rel);
                precise float s_num = c * f1 - b * f2;
                precise float u_num = a * f2 - b * f1;
                const float s = divide_float(s_num, den);
                const float u = divide_float(u_num, den);
                precise float su = s + u;
                const float kSlack = uintBitsToFloat(0x358637BDu);  // 1e-6
                if (s >= -kSlack && u >= -kSlack && su <= uintBitsToFloat(0x3F800008u)) return true;
            }
        }
        omega += triangle_solid_angle(p, w0, w1, w2);
    }
    precise float signed_omega = float(pc.orientation) * omega;
    return signed_omega > 6.0;
}

void main() {
    const uint k = linear_invocation_index();
    if (k >= pc.count) return;
    const uint index = pc.first_index + k;
    const float u0 = std_min(unit_float(scrambled_sobol(index, pc.stream_key, 0)), kBelowOne);
    const float u1 = std_min(unit_float(scrambled_sobol(index, pc.stream_key, 1)), kBelowOne);
    const float u2 = std_min(unit_float(scrambled_sobol(index, pc.stream_key, 2)), kBelowOne);
    precise vec3 extent = pc.bounds_max - pc.bounds_min;
    precise vec3 position = vec3(u0, u1, u2) * extent + pc.bounds_min;
    vec3 normal = vec3(0.0, 0.0, 1.0);
    uint status = 0u;
    if (pc.triangle_count != 0u && closed_boundary_contains(position)) {
        float cos_theta, sin_theta;
        leaf_zenith(pc.leaf_angle_distribution, scrambled_sobol(index, pc.stream_key, 3), cos_theta, sin_theta);
        const float u5 = unit_float(scrambled_sobol(index, pc.stream_key, 5));
        float cos_phi = 1.0, sin_phi = uintBitsToFloat(0xB4A22169u);  // 2 pi as a float
        if (u5 < kBelowOne) {
            precise float phi = u5 * uintBitsToFloat(0x40C90FDBu);
            sampling_sin_cos(phi, sin_phi, cos_phi);
        }
        precise vec3 n = vec3(sin_theta * cos_phi, sin_theta * sin_phi, cos_theta);
        normal = n;
        status = 1u;
    }
    positions[k] = vec4(position, 0.0);
    normals[k] = vec4(normal, 0.0);
    indices[k] = index;
    statuses[k] = status;
}
