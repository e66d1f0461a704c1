/*
 * Checks the trunk-ground term, a wave scattered by a trunk toward the ground and reflected there,
 * for single directions and for whole arrays. One test rebuilds it from cylinder amplitudes,
 * ground Fresnel reflectivity and projected trunk area, in a geometry that reduces to a closed
 * form. Others use symmetry under rotation, degenerate directions and agreement between the array
 * evaluator and the single-term function, and one covers the shape check on the direction arrays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "common/geometry/constants.h"
#include "common/microwave/cylinder_scattering.h"
#include "common/microwave/fresnel_reflectivity.h"
#include "common/microwave/soil_permittivity.h"
#include "common/microwave/trunk_ground.h"
#include "common/microwave/trunk_permittivity.h"

using tarn::float3;

namespace {

using namespace tarn::microwave;

constexpr float kFrequency = 1.4e9f;

// With rms height 0 the coherent loss exp(-(2 k s mu)^2) is 1, so the ground factor is the bare
// Fresnel reflectivity.
SoilParameters smooth_soil() {
    SoilParameters p;
    p.sand_fraction = 0.4f;
    p.clay_fraction = 0.2f;
    p.volumetric_moisture = 0.2f;
    p.surface_temperature = 295.0f;
    p.deep_temperature = 290.0f;
    p.model_code = 1.0f;
    p.rms_height = 0.0f;
    return p;
}

MwTrunkParams trunk(float3 axis) {
    MwTrunkParams t;
    t.radius = 0.15f;
    t.length = 6.0f;
    t.moisture = 0.8f;
    t.temperature = 293.0f;
    t.ax_x = axis.x;
    t.ax_y = axis.y;
    t.ax_z = axis.z;
    return t;
}

// z passes through unchanged, so angles to the vertical, and those between jointly rotated
// vectors, are kept.
float3 rotate_z(float3 v, float a) {
    return {std::cos(a) * v.x - std::sin(a) * v.y, std::sin(a) * v.x + std::cos(a) * v.y, v.z};
}

TEST(TrunkGround, DirectionArraysMustShareShapeNBy3) {
    // Fifteen floats back the largest view used, 5 x 3, so each view stays within the buffer.
    std::vector<float> d(15, 0.0f);
    const FloatArrayView ok = matrix_view(d.data(), 4, 3);
    EXPECT_EQ(checked_direction_rows(ok, ok, ok), 4u);
    EXPECT_EQ(
        checked_direction_rows(matrix_view(d.data(), 0, 3), matrix_view(d.data(), 0, 3), matrix_view(d.data(), 0, 3)),
        0u);
    // In turn: two columns instead of three, one row too many, the right 12 values in one
    // dimension, one row too few.
    const FloatArrayView bad[][3] = {
        {matrix_view(d.data(), 4, 2), ok, ok},
        {ok, ok, matrix_view(d.data(), 5, 3)},
        {ok, vector_view(d.data(), 12), ok},
        {ok, matrix_view(d.data(), 3, 3), ok},
    };
    for (const auto& b : bad) {
        try {
            checked_direction_rows(b[0], b[1], b[2]);
            // FAIL returns from the test function instead of throwing, so the handler below does
            // not see it.
            FAIL();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "direction and normal arrays must all have shape (N, 3)");
        }
    }
}

TEST(TrunkGround, VerticalTrunkOnTheSpecularConeUsesT1ForVvAndT2ForHh) {
    // For a vertical trunk the cylinder and scene polarisation bases coincide,
    // and a wave that continues forward down to the ground lies on the
    // specular cone (length factor exactly 1, phi = pi).
    const float theta = 0.7f;
    const float3 down = {std::sin(theta), 0.0f, -std::cos(theta)};
    const SoilParameters soil = smooth_soil();
    const MwTrunkParams t = trunk({0.0f, 0.0f, 1.0f});
    const TrunkGroundTerm row = trunk_ground_term(kFrequency, soil, t, down, down, {0.0f, 0.0f, 1.0f});

    // psi is counted from the plane across the axis: pi/2 - 0.7 = 0.871.
    const float psi = tarn::kHalfPi - std::acos(std::cos(theta));
    const CylinderAmplitudes a = cylinder_scattering_amplitudes(
        kFrequency, t.radius, trunk_permittivity(kFrequency, t.moisture, t.temperature), psi, tarn::kPi);
    const float factor = -t.length / tarn::kPi;  // cos(psi_s) = cos(psi_i), sinc = 1
    const float mu = std::cos(theta);
    const PolarizedReflectivity ground = fresnel_reflectivity_hv(
        mu, soil_permittivity(SoilModel::SemiEmpirical, kFrequency, soil, soil.surface_temperature - 273.15f));
    // The trunk's side projects to 2 r L sin(theta) = 1.160 and its end enters as a square of side
    // 2r, 4 r^2 mu = 0.069; their sum, about 1.23 m2, normalises the term.
    const float area = 4.0f * t.radius * t.radius * mu + 2.0f * t.radius * t.length * std::sin(theta);
    const float eight_pi = 8.0f * tarn::kPi;
    EXPECT_NEAR(row.vv, eight_pi * factor * factor * norm2(a.t1) * ground.v / area, 2e-4f * row.vv);
    EXPECT_NEAR(row.hh, eight_pi * factor * factor * norm2(a.t2) * ground.h / area, 2e-4f * row.hh);
    // hh is the scale of the roughness check below: a zero here would let that check pass with 0
    // against 0.
    EXPECT_GT(row.hh, 0.0f);

    // Ground roughness removes the coherent part as exp(-(2 k s mu)^2).
    SoilParameters rough = soil;
    rough.rms_height = 0.02f;
    // k = 29.3 per metre gives 2 k s mu = 0.898, so the smooth hh shrinks by exp(-0.806) = 0.447.
    const float kh = 2.0f * tarn::kTwoPi * kFrequency / 2.998e8f * 0.02f * mu;
    const TrunkGroundTerm r = trunk_ground_term(kFrequency, rough, t, down, down, {0.0f, 0.0f, 1.0f});
    EXPECT_NEAR(r.hh, row.hh * std::exp(-kh * kh), 1e-4f * row.hh);
}

TEST(TrunkGround, InvariantUnderRotationAboutTheVertical) {
    const SoilParameters soil = smooth_soil();
    const float3 axis = {0.25f, -0.1f, 0.9630680f};
    const float3 to_trunk = {0.55f, 0.2f, -0.8102f};
    const float3 to_ground = {0.3f, -0.6f, -0.7416f};
    const float3 normal = {0.05f, 0.0f, 0.9987492f};
    const TrunkGroundTerm base = trunk_ground_term(kFrequency, soil, trunk(axis), to_trunk, to_ground, normal);
    // The tolerances below are relative, so rows of zero would pass each rotation; the base has to
    // be positive for the comparison to mean something.
    EXPECT_GT(base.hh, 0.0f);
    EXPECT_GT(base.vv, 0.0f);
    for (float a : {0.9f, 2.5f, -1.7f}) {
        const TrunkGroundTerm r = trunk_ground_term(kFrequency, soil, trunk(rotate_z(axis, a)), rotate_z(to_trunk, a),
                                                    rotate_z(to_ground, a), rotate_z(normal, a));
        EXPECT_NEAR(r.hh, base.hh, 1e-3f * base.hh) << a;
        EXPECT_NEAR(r.vv, base.vv, 1e-3f * base.vv) << a;
    }
}

TEST(TrunkGround, DegenerateGeometriesGiveFiniteRows) {
    const SoilParameters soil = smooth_soil();
    const MwTrunkParams vertical = trunk({0.0f, 0.0f, 1.0f});
    const float3 up = {0.0f, 0.0f, 1.0f};
    // Incidence along the axis: no scattering at all.
    const TrunkGroundTerm axial =
        trunk_ground_term(kFrequency, soil, vertical, {0.0f, 0.0f, -1.0f}, {0.6f, 0.0f, -0.8f}, up);
    EXPECT_EQ(axial.hh, 0.0f);
    EXPECT_EQ(axial.vv, 0.0f);
    // Scattered along the axis, grazing ground, and a ground normal that is
    // not unit length: finite, non-negative.
    const struct {
        float3 to_trunk, to_ground, normal;
    } cases[] = {
        {{0.6f, 0.0f, -0.8f}, {0.0f, 0.0f, -1.0f}, up},
        {{0.6f, 0.0f, -0.8f}, {1.0f, 0.0f, 0.0f}, up},
        {{0.6f, 0.0f, -0.8f}, {0.6f, 0.0f, -0.8f}, {0.0f, 0.0f, 3.0f}},
    };
    for (const auto& c : cases) {
        const TrunkGroundTerm r = trunk_ground_term(kFrequency, soil, vertical, c.to_trunk, c.to_ground, c.normal);
        // NaN fails both halves; positive infinity passes >= 0 and is caught by isfinite alone.
        EXPECT_TRUE(std::isfinite(r.hh) && r.hh >= 0.0f);
        EXPECT_TRUE(std::isfinite(r.vv) && r.vv >= 0.0f);
    }
}

TEST(TrunkGround, EvaluatorFillsOneRowPerDirection) {
    const SoilParameters soil = smooth_soil();
    const MwTrunkParams t = trunk({0.0f, 0.0f, 1.0f});
    const std::vector<float> to_trunk = {0.6f, 0.0f, -0.8f, 0.0f, 0.8f, -0.6f};
    const std::vector<float> to_ground = {0.6f, 0.0f, -0.8f, 0.3f, 0.5f, -0.8f};
    // Both normals point straight up, which is why the comparison below can pass a fixed normal
    // instead of indexing this array.
    const std::vector<float> normals = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
    std::vector<float> out(4, -1.0f);
    evaluate_microwave_trunk_ground(kFrequency, soil, t, to_trunk.data(), to_ground.data(), normals.data(), 2,
                                    out.data());
    for (std::size_t i = 0; i < 2; ++i) {
        const TrunkGroundTerm r =
            trunk_ground_term(kFrequency, soil, t, {to_trunk[3 * i], to_trunk[3 * i + 1], to_trunk[3 * i + 2]},
                              {to_ground[3 * i], to_ground[3 * i + 1], to_ground[3 * i + 2]}, {0.0f, 0.0f, 1.0f});
        // Equality is exact: the evaluator must give the same float as a single call, with hh
        // before vv in each row.
        EXPECT_EQ(out[2 * i], r.hh);
        EXPECT_EQ(out[2 * i + 1], r.vv);
    }
}

}  // namespace
