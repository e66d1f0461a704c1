/*
 * Checks how a ray hit becomes a field context by converting the same hit three times: without a
 * footprint, with one, and with one that the caller asks to ignore.
 */
#include <gtest/gtest.h>

#include "common/fields/field_context.h"

namespace {

using namespace tarn;

TEST(FieldContext, FootprintIsTakenFromAHitOnlyWhenItCarriesOne) {
    backend::RayHit hit;
    hit.position = {1, 2, 3};
    hit.normal = {0, 1, 0};
    hit.geometric_normal = {0, 0, -1};
    hit.uv = {0.25f, 0.75f};
    hit.has_uv = true;
    // The gradients of u and v become duv_dx and duv_dy, keeping two components; the 9s mark the
    // third, which must not appear.
    hit.uv_gradient_u = {0.1f, 0.2f, 9.0f};
    hit.uv_gradient_v = {0.3f, 0.4f, 9.0f};
    hit.footprint_dpdx = {5, 6};
    hit.footprint_dpdy = {7, 8};
    hit.primitive_id = 4;
    hit.global_primitive_id = 40;
    hit.instance_id = 2;
    hit.material_id = 3;
    hit.is_back_face = true;

    const FieldContext plain = field_context_from_hit(hit, HitDifferentials::CopyIfPresent);
    EXPECT_EQ(plain.position.z, 3.0f);
    EXPECT_EQ(plain.normal.y, 1.0f);
    EXPECT_EQ(plain.geometric_normal.z, -1.0f);
    EXPECT_EQ(plain.uv.y, 0.75f);
    EXPECT_TRUE(plain.has_uv);
    EXPECT_EQ(plain.primitive_id, 4);
    EXPECT_EQ(plain.global_primitive_id, 40);
    EXPECT_EQ(plain.instance_id, 2);
    EXPECT_EQ(plain.material_id, 3);
    // Without has_footprint the gradients are world-space uv gradients, not a footprint.
    EXPECT_EQ(plain.duv_dx.x, 0.0f);
    EXPECT_EQ(plain.dpdy_xy.y, 0.0f);
    // Band, wavelength and side are the caller's.
    EXPECT_EQ(plain.band, 0);
    // The hit was marked as a back face above, so this would fail if the flag were copied.
    EXPECT_FALSE(plain.is_back_face);

    hit.has_footprint = true;
    const FieldContext traced = field_context_from_hit(hit, HitDifferentials::CopyIfPresent);
    EXPECT_EQ(traced.duv_dx.x, 0.1f);
    EXPECT_EQ(traced.duv_dx.y, 0.2f);
    EXPECT_EQ(traced.duv_dy.x, 0.3f);
    EXPECT_EQ(traced.duv_dy.y, 0.4f);
    EXPECT_EQ(traced.dpdx_xy.x, 5.0f);
    EXPECT_EQ(traced.dpdy_xy.y, 8.0f);
    // The hit still carries its footprint, so the mode alone must suppress it.
    const FieldContext ignored = field_context_from_hit(hit, HitDifferentials::Ignore);
    EXPECT_EQ(ignored.duv_dx.x, 0.0f);
    EXPECT_EQ(ignored.dpdx_xy.x, 0.0f);
}

}  // namespace
