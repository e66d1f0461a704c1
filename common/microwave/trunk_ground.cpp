/*
 * Computes the HH and VV double-bounce terms of a trunk and the rough ground, one pair per row of
 * directions. The ground reflectivity is found first, then the cylinder amplitudes in the trunk's
 * own frame, which are projected onto the scene's h and v vectors and divided by a projected area.
 * Rows share no state. The evaluator takes raw pointers and does not check their size, so the row
 * count has to be established beforehand, as checked_direction_rows does.
 */
#include "common/microwave/trunk_ground.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/microwave/cylinder_scattering.h"
#include "common/microwave/fresnel_reflectivity.h"
#include "common/microwave/soil_permittivity.h"
#include "common/microwave/trunk_permittivity.h"

namespace tarn::microwave {
namespace {

// The zero vector stays zero: a cylinder basis is undefined along the axis,
// where the amplitudes vanish anyway.
float3 normalise(float3 a) {
    const float len = std::sqrt(dot(a, a));
    // Written as a negated test so that a NaN length also gives the zero vector.
    if (!(len > 0.0f)) return {};
    return {a.x / len, a.y / len, a.z / len};
}

// Rounding can push the dot product of two unit vectors just past 1, where acos would return NaN.
float clamp_unit(float v) { return std::min(std::max(v, -1.0f), 1.0f); }

// A unit direction with the scene's polarisation basis (h horizontal, v
// toward decreasing elevation).
struct PolarisedDirection {
    float3 k, h, v;
};

PolarisedDirection polarised_direction(float theta, float phi) {
    const float st = std::sin(theta), ct = std::cos(theta);
    const float sp = std::sin(phi), cp = std::cos(phi);
    return {{st * cp, st * sp, ct}, {-sp, cp, 0.0f}, {ct * cp, ct * sp, -st}};
}

// Expects a unit vector: the elevation comes from d.z alone, and k is rebuilt from the two angles.
PolarisedDirection polarised_direction(float3 d) {
    return polarised_direction(std::acos(clamp_unit(d.z)), std::atan2(d.y, d.x));
}

// Rows and columns of the cylinder matrix expressed in the scene basis.
struct CylinderBasis {
    float3 h, v;
};

// For axis (0, 0, 1) and k = (1, 0, 0) this gives h = (0, 1, 0) and v = (0, 0, -1), the same as
// polarised_direction, so a vertical trunk needs no rotation between the two bases.
CylinderBasis cylinder_basis(float3 axis, float3 k) {
    const float3 h = normalise(cross(axis, k));
    return {h, normalise(cross(h, k))};
}

// [r_v, r_h] M [c_v, c_h]^T with M = [[T1, j T3], [-j T3, T2]].
Complexf bilinear(const CylinderAmplitudes& t, float r_v, float r_h, float c_v, float c_h) {
    // When the two bases coincide, the VV call has r_v = c_v = 1 and the others 0, which leaves
    // T1; the HH call leaves T2.
    const Complexf jt3 = times_j(t.t3);
    return r_v * (t.t1 * c_v + jt3 * c_h) + r_h * (t.t2 * c_h - jt3 * c_v);
}

// Azimuth around the axis from the reversed incident direction to the
// scattered one, signed; 0 when either lies along the axis.
float scattering_azimuth(const PolarisedDirection& axis, float3 k_in, float3 k_out) {
    const float pt_1 = dot(k_in, axis.v), pt_2 = dot(k_in, axis.h);
    const float pg_1 = dot(k_out, axis.v), pg_2 = dot(k_out, axis.h);
    const float pt_len = std::sqrt(pt_1 * pt_1 + pt_2 * pt_2);
    const float pg_len = std::sqrt(pg_1 * pg_1 + pg_2 * pg_2);
    if (!(pt_len > 0.0f) || !(pg_len > 0.0f)) return 0.0f;
    // The incident projection is negated, so scattering straight back gives 0 and straight on
    // gives pi.
    const float u1 = -pt_1 / pt_len, u2 = -pt_2 / pt_len;
    const float w1 = pg_1 / pg_len, w2 = pg_2 / pg_len;
    const float phi = std::acos(clamp_unit(u1 * w1 + u2 * w2));
    // acos loses the side, so the sign of the 2D cross product restores it: incident (1, 0) and
    // scattered (0, 1) give a cross product of -1 and an azimuth of -pi/2.
    return (u1 * w2 - u2 * w1 < 0.0f) ? -phi : phi;
}

}  // namespace

std::size_t checked_direction_rows(const FloatArrayView& to_trunk, const FloatArrayView& to_ground,
                                   const FloatArrayView& normals) {
    const auto is_rows_of_3 = [](const FloatArrayView& a) { return a.ndim == 2 && a.cols == 3; };
    if (!is_rows_of_3(to_trunk) || !is_rows_of_3(to_ground) || !is_rows_of_3(normals) ||
        to_ground.rows != to_trunk.rows || normals.rows != to_trunk.rows)
        throw std::invalid_argument("direction and normal arrays must all have shape (N, 3)");
    return to_trunk.rows;
}

TrunkGroundTerm trunk_ground_term(float frequency, const SoilParameters& soil, const MwTrunkParams& trunk,
                                  float3 to_trunk, float3 to_ground, float3 normal) {
    // Wavenumber in free space, in radians per metre: about 31.4 at 1.5e9 Hz.
    const float k = kTwoPi * frequency / 2.998e8f;

    // Specular ground reflection, reduced by the coherent roughness loss.
    const float mu_g = std::max(std::fabs(dot(to_ground, normal)), 0.001f);
    // The max keeps the root real when rounding, or a normal longer than 1, takes mu_g above 1.
    const float sin_g = std::sqrt(std::max(1.0f - mu_g * mu_g, 0.0f));
    const Permittivity eps_soil =
        soil_permittivity(soil_model_from_code(soil.model_code), frequency, soil, soil.surface_temperature - 273.15f);
    const PolarizedReflectivity ground = fresnel_reflectivity_hv(mu_g, eps_soil);
    // At k = 31.4, an rms height of 0.01 m and mu_g = 1, kh is 0.63 and the coherence about 0.67.
    // A height of 0 gives 1, the smooth ground.
    const float kh = 2.0f * k * soil.rms_height * mu_g;
    const float coherence = std::exp(-(kh * kh));
    const float gamma_h = ground.h * coherence;
    const float gamma_v = ground.v * coherence;

    const Permittivity eps_trunk = trunk_permittivity(frequency, trunk.moisture, trunk.temperature);

    // The axis; a vertical one is taken at azimuth 0 rather than atan2(0, 0).
    const float theta_a = std::acos(clamp_unit(trunk.ax_z));
    const float phi_a =
        std::sqrt(std::max(1.0f - trunk.ax_z * trunk.ax_z, 0.0f)) >= 1e-6f ? std::atan2(trunk.ax_y, trunk.ax_x) : 0.0f;
    const PolarisedDirection axis = polarised_direction(theta_a, phi_a);
    const PolarisedDirection in = polarised_direction(to_trunk);
    const PolarisedDirection out = polarised_direction(to_ground);

    // Both angles are measured from the plane perpendicular to the axis, with the incident
    // direction reversed. For a vertical axis and both directions at z = -0.5, psi_i is 30 degrees
    // and psi_s is -30, so their sines cancel and the array factor below is at its peak.
    const float psi_i = kHalfPi - std::acos(clamp_unit(-dot(in.k, axis.k)));
    const float psi_s = kHalfPi - std::acos(clamp_unit(dot(out.k, axis.k)));
    const float phi = scattering_azimuth(axis, in.k, out.k);
    // The amplitudes get the tilt without its sign; the array factor still needs the signed psi_i.
    const CylinderAmplitudes t =
        cylinder_scattering_amplitudes(frequency, trunk.radius, eps_trunk, std::fabs(psi_i), phi);

    // Finite length: the array factor of the cylinder along its axis.
    const float sin_sum = std::sin(psi_i) + std::sin(psi_s);
    const float x = sin_sum * k * trunk.length * 0.5f;
    // Near the peak x goes to 0 and sin(x) / x would become 0 / 0, so its limit of 1 is used.
    const float sinc = std::fabs(sin_sum) >= 0.01f ? std::sin(x) / x : 1.0f;
    const float factor = -(trunk.length * std::cos(psi_s)) / (kPi * std::cos(psi_i)) * sinc;

    const CylinderBasis cb_in = cylinder_basis(axis.k, in.k);
    const CylinderBasis cb_out = cylinder_basis(axis.k, out.k);
    // Outgoing projections form the row and incoming ones the column, each in v, h order to match
    // the matrix in bilinear.
    const Complexf s_vv =
        factor * bilinear(t, dot(cb_out.v, out.v), dot(cb_out.h, out.v), dot(cb_in.v, in.v), dot(cb_in.h, in.v));
    const Complexf s_hh =
        factor * bilinear(t, dot(cb_out.v, out.h), dot(cb_out.h, out.h), dot(cb_in.v, in.h), dot(cb_in.h, in.h));

    // Top and side of the trunk as projected by the ground angle. Radius 0.1, length 10 and mu_g
    // 0.5 give 0.02 + 1.73 = 1.75 square metres; the floor keeps the division below finite for a
    // trunk of zero size.
    const float area =
        std::max(4.0f * trunk.radius * trunk.radius * mu_g + 2.0f * trunk.radius * trunk.length * sin_g, 1e-6f);
    constexpr float kEightPi = 25.132742f;
    return {kEightPi * norm2(s_hh) * gamma_h / area, kEightPi * norm2(s_vv) * gamma_v / area};
}

void evaluate_microwave_trunk_ground(float frequency, const SoilParameters& soil, const MwTrunkParams& trunk,
                                     const float* to_trunk, const float* to_ground, const float* normals, std::size_t n,
                                     float* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const float* t = to_trunk + 3 * i;
        const float* g = to_ground + 3 * i;
        const float* m = normals + 3 * i;
        const TrunkGroundTerm row =
            trunk_ground_term(frequency, soil, trunk, {t[0], t[1], t[2]}, {g[0], g[1], g[2]}, {m[0], m[1], m[2]});
        out[2 * i] = row.hh;
        out[2 * i + 1] = row.vv;
    }
}

}  // namespace tarn::microwave
