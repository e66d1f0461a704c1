/*
 * Builds compiled property rows from inline constants, passes them to evaluate_optical_closure and
 * compares the closure that comes back with values worked out by hand. row_of fills a FieldTables
 * with descriptors and gives the row that points at them, and expect_invalid states what a refused
 * row must return. The tests go from the limits of each closure kind, to the fields each kind
 * fills, to the Reject and Rescale energy policies. The last one overwrites the descriptors of a
 * single row in place to sweep random values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "closure_scene_fixture.h"
#include "common/closures/optical_closure_evaluation.h"

namespace {

using namespace tarn;
using namespace tarn::test;

// A row of inline constants for the closure kind, values in handle order:
// RPV (rho0, k, theta, rho_c), water (d, su, sc, azimuth, n), any other kind (R, Rb, T).
CompiledOpticalProperty row_of(FieldTables& t, std::int32_t kind, const std::vector<float>& v,
                               EnergyPolicy policy = EnergyPolicy::Reject) {
    // Every call appends one descriptor and returns its handle, so several rows can share one
    // table, as the three kinds in FieldsOfEachKind do.
    auto c = [&](FieldQuantity q, float x) { return t.add_descriptor(inline_constant(q, x)); };
    CompiledOpticalProperty p;
    p.closure_kind = kind;
    p.energy_policy = policy;
    // v is indexed without a check: the caller must pass four values for RPV, five for water and
    // three for the rest.
    if (kind == kClosureRpv) {
        p.rpv_rho0 = c(FieldQuantity::RpvRho0, v[0]);
        p.rpv_k = c(FieldQuantity::RpvK, v[1]);
        p.rpv_theta = c(FieldQuantity::RpvTheta, v[2]);
        p.rpv_rho_c = c(FieldQuantity::RpvRhoC, v[3]);
    } else if (kind == kClosureWater) {
        p.water_diffuse_reflectance = c(FieldQuantity::WaterDiffuseReflectance, v[0]);
        p.water_slope_variance_upwind = c(FieldQuantity::WaterSlopeVarianceUpwind, v[1]);
        p.water_slope_variance_crosswind = c(FieldQuantity::WaterSlopeVarianceCrosswind, v[2]);
        p.water_wind_azimuth = c(FieldQuantity::WaterWindAzimuth, v[3]);
        p.water_refractive_index = c(FieldQuantity::WaterRefractiveIndex, v[4]);
    } else {  // diffuse handles, also for kinds without a closure
        // An unknown kind gets complete, readable handles, so a refusal can be blamed on the kind
        // alone.
        p.reflectance = c(FieldQuantity::Reflectance, v[0]);
        p.back_reflectance = c(FieldQuantity::BackReflectance, v[1]);
        p.transmittance = c(FieldQuantity::Transmittance, v[2]);
    }
    return p;
}

// A refused closure falls back to fixed defaults whatever the row held: kind diffuse even for an
// RPV or water row, index 1.34, and zero in the reflective, transmitted and absorbed parts.
void expect_invalid(const OpticalClosure& c, const std::string& name) {
    EXPECT_FALSE(c.valid) << name;
    EXPECT_EQ(c.refractive_index, 1.34f) << name;
    EXPECT_EQ(c.kind, kClosureDiffuse) << name;
    EXPECT_EQ(c.reflectance_front + c.reflectance_back + c.transmittance + c.reflectance + c.absorptance, 0.0f)
        << name;
}

TEST(OpticalClosure, RangeChecksOfEveryKind) {
    struct Case {
        std::string name;
        std::int32_t kind;
        std::vector<float> values;
        bool valid;
    };
    // Limits are tried on both sides where it matters. RPV k is accepted at 2 and refused at 2.5,
    // theta is refused at both 1 and -1, water azimuth passes at 359 but not at 360, and the water
    // index is refused at 1 and at 2.
    const std::vector<Case> cases = {
        {"diffuse in range", kClosureDiffuse, {0.4f, 0.2f, 0.3f}, true},
        {"diffuse R + T exactly 1", kClosureDiffuse, {0.7f, 0.2f, 0.3f}, true},
        {"diffuse negative T", kClosureDiffuse, {0.4f, 0.2f, -0.01f}, false},
        {"diffuse Rb above 1", kClosureDiffuse, {0.4f, 1.01f, 0.0f}, false},
        {"RPV k = 2", kClosureRpv, {0.3f, 2.0f, -0.2f, 0.5f}, true},
        {"RPV k = 2.5", kClosureRpv, {0.3f, 2.5f, -0.2f, 0.5f}, false},
        {"RPV theta = 1", kClosureRpv, {0.3f, 1.0f, 1.0f, 0.5f}, false},
        {"RPV theta = -1", kClosureRpv, {0.3f, 1.0f, -1.0f, 0.5f}, false},
        {"RPV rho_c above 1", kClosureRpv, {0.3f, 1.0f, 0.0f, 1.5f}, false},
        {"water in range", kClosureWater, {0.02f, 0.01f, 0.02f, 359.0f, 1.34f}, true},
        {"water azimuth 360", kClosureWater, {0.02f, 0.01f, 0.02f, 360.0f, 1.34f}, false},
        {"water zero slope variance", kClosureWater, {0.02f, 0.0f, 0.02f, 0.0f, 1.34f}, false},
        {"water index 1", kClosureWater, {0.02f, 0.01f, 0.02f, 0.0f, 1.0f}, false},
        {"water index 2", kClosureWater, {0.02f, 0.01f, 0.02f, 0.0f, 2.0f}, false},
        {"unknown kind", 3, {0.4f, 0.2f, 0.3f}, false},
    };
    for (const Case& c : cases) {
        FieldTables t;
        // The policy stays at the default Reject, so the diffuse row with 0.7 + 0.3 shows that a
        // sum of exactly 1 is still accepted.
        const CompiledOpticalProperty p = row_of(t, c.kind, c.values);
        const OpticalClosure closure = evaluate_optical_closure(t.view(), p, FieldContext{});
        if (!c.valid) {
            expect_invalid(closure, c.name);
            // Skips the kind check below, which a refused closure would fail because it reports
            // diffuse.
            continue;
        }
        EXPECT_TRUE(closure.valid) << c.name;
        EXPECT_EQ(closure.kind, c.kind) << c.name;
    }
}

// Values copied from the row are compared exactly, while absorptance comes out of a subtraction
// and gets the tolerance of EXPECT_FLOAT_EQ.
TEST(OpticalClosure, FieldsOfEachKind) {
    FieldTables t;
    FieldContext front;
    FieldContext back;
    back.is_back_face = true;

    const CompiledOpticalProperty diffuse = row_of(t, kClosureDiffuse, {0.4f, 0.2f, 0.3f});
    const OpticalClosure d = evaluate_optical_closure(t.view(), diffuse, front);
    EXPECT_EQ(d.reflectance_front, 0.4f);
    EXPECT_EQ(d.reflectance_back, 0.2f);
    EXPECT_EQ(d.transmittance, 0.3f);
    // reflectance repeats the value of the side that was hit. From the front that is 0.4, which
    // leaves 1 - 0.4 - 0.3 = 0.3 absorbed.
    EXPECT_EQ(d.reflectance, 0.4f);
    EXPECT_FLOAT_EQ(d.absorptance, 0.3f);
    EXPECT_EQ(d.refractive_index, 1.34f);
    const OpticalClosure db = evaluate_optical_closure(t.view(), diffuse, back);
    // The same row seen from behind picks 0.2, and absorptance follows: 1 - 0.2 - 0.3 = 0.5.
    EXPECT_EQ(db.reflectance, 0.2f);
    EXPECT_FLOAT_EQ(db.absorptance, 0.5f);

    // RPV has no back value of its own: rho0 fills both sides, so even a back-face hit reads 0.3
    // and absorbs 0.7.
    const OpticalClosure r = evaluate_optical_closure(t.view(), row_of(t, kClosureRpv, {0.3f, 0.8f, -0.2f, 0.5f}), back);
    EXPECT_EQ(r.reflectance_front, 0.3f);
    EXPECT_EQ(r.reflectance_back, 0.3f);
    EXPECT_EQ(r.reflectance, 0.3f);
    EXPECT_EQ(r.transmittance, 0.0f);
    EXPECT_FLOAT_EQ(r.absorptance, 0.7f);
    EXPECT_EQ(r.rpv_k, 0.8f);
    EXPECT_EQ(r.rpv_theta, -0.2f);
    EXPECT_EQ(r.rpv_rho_c, 0.5f);
    // Fields that belong to another kind keep their defaults, zero here and 1.34 for the index.
    EXPECT_EQ(r.water_diffuse_reflectance, 0.0f);
    EXPECT_EQ(r.refractive_index, 1.34f);

    // The index 1.33 differs from the default 1.34, so the check below proves that it was read
    // from the row.
    const OpticalClosure w =
        evaluate_optical_closure(t.view(), row_of(t, kClosureWater, {0.02f, 0.01f, 0.03f, 90.0f, 1.33f}), front);
    EXPECT_EQ(w.kind, kClosureWater);
    EXPECT_EQ(w.reflectance, 0.02f);
    EXPECT_FLOAT_EQ(w.absorptance, 0.98f);
    EXPECT_EQ(w.water_slope_variance_upwind, 0.01f);
    EXPECT_EQ(w.water_slope_variance_crosswind, 0.03f);
    EXPECT_EQ(w.water_wind_azimuth_deg, 90.0f);
    EXPECT_EQ(w.refractive_index, 1.33f);
    EXPECT_EQ(w.rpv_rho0, 0.0f);

    // A handle of the wrong quantity is no value: the diffuse row with R and
    // T swapped is refused.
    CompiledOpticalProperty swapped = diffuse;
    // The swapped values, 0.3, 0.2 and 0.4, would pass every range check, so just the quantity of
    // the handles can cause the refusal.
    std::swap(swapped.reflectance, swapped.transmittance);
    expect_invalid(evaluate_optical_closure(t.view(), swapped, front), "swapped handles");
}

// Rescaling divides all three values by the larger of R + T and Rb + T. Here the sums are 1.2 and
// 1.1, so 1.2 is the divisor and R and T become 0.5 each.
TEST(OpticalClosure, EnergyPolicyRescalesOrRejects) {
    FieldTables t;
    const OpticalClosure rescaled = evaluate_optical_closure(
        t.view(), row_of(t, kClosureDiffuse, {0.6f, 0.5f, 0.6f}, EnergyPolicy::Rescale), FieldContext{});
    ASSERT_TRUE(rescaled.valid);
    EXPECT_FLOAT_EQ(rescaled.reflectance_front, 0.6f / 1.2f);
    EXPECT_FLOAT_EQ(rescaled.reflectance_back, 0.5f / 1.2f);
    EXPECT_FLOAT_EQ(rescaled.transmittance, 0.6f / 1.2f);
    EXPECT_NEAR(rescaled.absorptance, 0.0f, 1e-7f);
    // Only the back side exceeds 1: its sum sets the scale.
    const OpticalClosure back_heavy = evaluate_optical_closure(
        t.view(), row_of(t, kClosureDiffuse, {0.2f, 0.9f, 0.5f}, EnergyPolicy::Rescale), FieldContext{});
    // The front sum is only 0.7, yet it shrinks too, because both sides share T and one scale: 0.9
    // + 0.5 = 1.4.
    EXPECT_FLOAT_EQ(back_heavy.reflectance_front, 0.2f / 1.4f);
    EXPECT_FLOAT_EQ(back_heavy.transmittance, 0.5f / 1.4f);
    // The triple of the first case again, now under the default Reject policy.
    expect_invalid(evaluate_optical_closure(t.view(), row_of(t, kClosureDiffuse, {0.6f, 0.5f, 0.6f}), FieldContext{}),
                   "reject");
}

TEST(OpticalClosure, RescaledRandomTriplesConserveEnergyOnBothSides) {
    // The fixed seed repeats the same sequence on each run with a given standard library.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    FieldTables t;
    // One row serves all iterations; its handles index t.descriptors, so the loop changes the
    // values and leaves the row alone.
    CompiledOpticalProperty p = row_of(t, kClosureDiffuse, {0.0f, 0.0f, 0.0f}, EnergyPolicy::Rescale);
    FieldContext front;
    FieldContext back;
    back.is_back_face = true;
    for (int i = 0; i < 20000; ++i) {
        const float r = u(rng), rb = u(rng), tr = u(rng);
        t.descriptors[p.reflectance].inline_value = r;
        t.descriptors[p.back_reflectance].inline_value = rb;
        t.descriptors[p.transmittance].inline_value = tr;
        for (const FieldContext& side : {front, back}) {
            const OpticalClosure c = evaluate_optical_closure(t.view(), p, side);
            // A fatal assertion stops at the first bad triple instead of reporting up to 40000
            // failures.
            ASSERT_TRUE(c.valid);
            // One division and one sum of values in [0, 1]: a few ulps of 1.
            EXPECT_LE(std::max(c.reflectance_front + c.transmittance, c.reflectance_back + c.transmittance),
                      1.0f + 1e-6f);
            // With a sum rounded slightly above 1, absorptance may dip just below zero.
            EXPECT_GE(c.absorptance, -1e-6f);
            // Triples already within 1 must come back bit for bit, with no division applied.
            if (std::max(r + tr, rb + tr) <= 1.0f) {
                EXPECT_EQ(c.reflectance_front, r);  // nothing to rescale
                EXPECT_EQ(c.transmittance, tr);
            }
        }
    }
}

}  // namespace
