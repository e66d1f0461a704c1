#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <stdexcept>

#include "common/geometry/vector_math.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"
#include "../scene_test_fixtures.h"

using tarn::float2;
using tarn::float3;
using tarn::dot;
using tarn::cross;
using tarn::normalized;

namespace {

using tarn::embree::EmbreeSceneManager;
using tarn::embree::SceneRays;
using tarn::test::add_box_mesh;
using tarn::test::add_square_mesh;

// Material 0: ordinary surface; material 1 bounds medium 0 (homogeneous when asked).
void add_two_materials_and_medium(EmbreeSceneManager& s, bool homogeneous, int32_t orientation = 1) {
    s.add_material(tarn::MaterialType::Lambertian, -1, tarn::EnergyPolicy::Reject, tarn::kNoSurfaceModelId);
    s.add_material(tarn::MaterialType::Lambertian, -1, tarn::EnergyPolicy::Reject, tarn::kNoSurfaceModelId);
    s.set_optical_turbid_media({1.0f}, {0}, {orientation}, {0.0f}, {-1, 0});
    if (homogeneous) s.set_homogeneous_medium(0, 0, 280.0f, 1.0f, 0.5f);
}

TEST(RayQueries, MissAndBackFaceRecords) {
    EmbreeSceneManager s;
    s.add_instance(add_square_mesh(s, 0.0f, 1.0f, 0), 0, 0, 0, 1);
    s.build();
    const auto miss = s.rays("tracing rays").trace_ray({5, 5, 1}, {0, 0, -1}, 0.0f, 7.0f, false);
    EXPECT_FALSE(miss.hit);
    EXPECT_EQ(miss.t, 7.0f);
    EXPECT_EQ(miss.instance_id, -1);
    EXPECT_EQ(miss.normal.z, 1.0f);

    const auto back = s.rays("tracing rays").trace_ray({0.2f, 0.1f, -2}, {0, 0, 1}, 0.0f, 1e30f, false);
    ASSERT_TRUE(back.hit);
    EXPECT_TRUE(back.is_back_face);
    EXPECT_FLOAT_EQ(back.t, 2.0f);
    EXPECT_FLOAT_EQ(back.geometric_normal.z, -1.0f);
    EXPECT_FLOAT_EQ(back.normal.z, -1.0f);
    EXPECT_FALSE(back.has_uv);
}

// The identity query meets what trace_ray meets, at the same distance, for
// instances of several meshes and materials, and reports a miss alike.
TEST(RayQueries, HitIdentityAgreesWithTheFullRecord) {
    EmbreeSceneManager s;
    add_two_materials_and_medium(s, false);
    s.add_instance(add_square_mesh(s, 0.0f, 4.0f, 0), 0, 0, 0, 1);
    const int32_t box = add_box_mesh(s, {-1, -1, 1}, {1, 1, 2}, 1);
    s.add_instance(box, 0, 0, 0, 1);
    s.add_instance(box, 2.5f, 0.5f, 0.25f, 0.5f);
    s.build();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    int hits = 0;
    for (int i = 0; i < 200; ++i) {
        const float3 o{u(rng), u(rng), 5.0f};
        const float3 d = normalized(float3{0.3f * u(rng), 0.3f * u(rng), -1.0f});
        const auto full = s.rays("tracing rays").trace_ray(o, d, 1e-4f, 1e30f, false);
        const auto id = s.rays("tracing rays").trace_hit_identity(o, d, 1e-4f, 1e30f);
        ASSERT_EQ(id.hit, full.hit) << i;
        EXPECT_EQ(id.t, full.t);
        EXPECT_EQ(id.instance_id, full.instance_id);
        EXPECT_EQ(id.material_id, full.material_id);
        EXPECT_EQ(id.global_primitive_id, full.global_primitive_id);
        hits += id.hit ? 1 : 0;
    }
    EXPECT_GT(hits, 50);
    EXPECT_LT(hits, 200);
}

TEST(RayQueries, NormalsFollowTheInverseTransposeUnderShear) {
    // A unit square sheared in x by z: the plane z = 0 tilted by the shear must keep a
    // normal perpendicular to its world-space edges.
    EmbreeSceneManager s;
    const int32_t m = s.add_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
                                 {{0, 1, 2}, {0, 2, 3}}, 0, {});
    const float shear[12] = {1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1, 0};  // z' = 2x + z
    s.add_instance(m, shear);
    s.build();
    const auto h = s.rays("tracing rays").trace_ray({0.5f, 0.5f, 5}, {0, 0, -1}, 0.0f, 1e30f, false);
    ASSERT_TRUE(h.hit);
    const float expected[3] = {-2.0f / std::sqrt(5.0f), 0.0f, 1.0f / std::sqrt(5.0f)};
    EXPECT_NEAR(h.geometric_normal.x, expected[0], 1e-6);
    EXPECT_NEAR(h.geometric_normal.z, expected[2], 1e-6);
    EXPECT_NEAR(h.normal.x, expected[0], 1e-6);
    EXPECT_NEAR(h.normal.z, expected[2], 1e-6);
}

TEST(RayQueries, TextureCoordinatesAndTheirGradients) {
    EmbreeSceneManager s;
    const int32_t m = add_square_mesh(s, 0.0f, 1.0f, 0, {}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    s.add_instance(m, 0, 0, 0, 2.0f);  // the square spans 4 world units per unit of u
    s.build();
    const auto h = s.rays("tracing rays").trace_ray({0.5f, -1.0f, 1}, {0, 0, -1}, 0.0f, 1e30f, false);
    ASSERT_TRUE(h.hit && h.has_uv);
    EXPECT_NEAR(h.uv.x, 0.625f, 1e-6);
    EXPECT_NEAR(h.uv.y, 0.25f, 1e-6);
    EXPECT_NEAR(h.uv_gradient_u.x, 0.25f, 1e-6);
    EXPECT_NEAR(h.uv_gradient_u.y, 0.0f, 1e-6);
    EXPECT_NEAR(h.uv_gradient_v.y, 0.25f, 1e-6);
    EXPECT_EQ(h.global_primitive_id, h.primitive_id);
}

// The uv gradients must reproduce the texture-coordinate change along both
// world-space edges, whatever the instance transform.
TEST(RayQueries, UvGradientsMatchTheEdgesUnderRandomTransforms) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int trial = 0; trial < 20; ++trial) {
        EmbreeSceneManager s;
        const std::vector<float2> uvs = {{u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}};
        const int32_t m = s.add_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 2}}, 0, uvs);
        // Random rotation (from a normalised quaternion), non-uniform scale and translation.
        float q[4] = {u(rng), u(rng), u(rng), u(rng)};
        const float qn = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (float& c : q) c /= qn;
        const float w = q[0], x = q[1], y = q[2], z = q[3];
        const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
                            2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                            2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)};
        const float scale[3] = {1.5f, 0.5f, 2.5f};
        float xform[12];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) xform[4 * i + j] = r[3 * i + j] * scale[j];
            xform[4 * i + 3] = u(rng);
        }
        s.add_instance(m, xform);
        s.build();
        const auto p = [&](float a, float b) {
            return float3{xform[0] * a + xform[1] * b + xform[3], xform[4] * a + xform[5] * b + xform[7],
                          xform[8] * a + xform[9] * b + xform[11]};
        };
        const float3 target = p(0.25f, 0.25f);
        const float3 n = normalized(cross(p(1, 0) - p(0, 0), p(0, 1) - p(0, 0)));
        const auto h = s.rays("tracing rays").trace_ray(target + 2.0f * n, -n, 0.0f, 1e30f, false);
        ASSERT_TRUE(h.hit && h.has_uv) << trial;
        const float3 e1 = p(1, 0) - p(0, 0), e2 = p(0, 1) - p(0, 0);
        EXPECT_NEAR(dot(h.uv_gradient_u, e1), uvs[1].x - uvs[0].x, 1e-4) << trial;
        EXPECT_NEAR(dot(h.uv_gradient_u, e2), uvs[2].x - uvs[0].x, 1e-4) << trial;
        EXPECT_NEAR(dot(h.uv_gradient_v, e1), uvs[1].y - uvs[0].y, 1e-4) << trial;
        EXPECT_NEAR(dot(h.uv_gradient_v, e2), uvs[2].y - uvs[0].y, 1e-4) << trial;
    }
}

TEST(RayQueries, SkipQueryPassesMediumBoundariesAtTheOrigin) {
    EmbreeSceneManager s;
    add_two_materials_and_medium(s, /*homogeneous=*/true);
    s.add_instance(add_square_mesh(s, 0.0f, 1.0f, 0), 0, 0, 0, 1);       // ground, instance 0
    s.add_instance(add_box_mesh(s, {-1, -1, 1}, {1, 1, 2}, 1), 0, 0, 0, 1);  // medium box, instance 1
    s.build();
    // The look-back: 16 floats of the scene's extent, 2 m, here.
    for (const float dz : {2e-6f, -2e-6f}) {  // origin just above or below the box top
        const auto h = s.rays("tracing rays").trace_ray({0.1f, 0.1f, 2.0f + dz}, {0, 0, -1}, 0.0f, 1e30f, true);
        ASSERT_TRUE(h.hit);
        EXPECT_EQ(h.instance_id, 1);  // the box bottom, not its top
        EXPECT_NEAR(h.t, 1.0f + dz, 1e-5);
    }
    // An ordinary surface 2e-6 behind the origin is reported at t = 0.
    const auto g = s.rays("tracing rays").trace_ray({0.1f, 0.1f, -2e-6f}, {0, 0, -1}, 0.0f, 1e30f, true);
    ASSERT_TRUE(g.hit);
    EXPECT_EQ(g.instance_id, 0);
    EXPECT_EQ(g.t, 0.0f);
    EXPECT_NEAR(g.position.z, 0.0f, 1e-6);
    // Medium boundaries block shadow rays like any surface.
    EXPECT_TRUE(s.rays("tracing rays").trace_shadow({0.1f, 0.1f, 3}, {0, 0, -1}, tarn::kRayTMin, 0.5f + 1.0f));
    EXPECT_FALSE(s.rays("tracing rays").trace_shadow({0.1f, 0.1f, 3}, {0, 0, 1}, tarn::kRayTMin, 10.0f));
}

TEST(RayQueries, BoundaryQueryRecordsNearestCrossingPerInstance) {
    EmbreeSceneManager s;
    add_two_materials_and_medium(s, /*homogeneous=*/true, /*orientation=*/1);
    const int32_t box = add_box_mesh(s, {-1, -1, 0}, {1, 1, 1}, 1);
    s.add_instance(box, 0, 0, 0, 1);
    s.add_instance(box, 0, 0, 3, 1);
    s.add_instance(add_square_mesh(s, 10.0f, 1.0f, 0), 0, 0, 0, 1);
    s.build();
    const auto from_below = s.rays("tracing rays").trace_medium_boundaries({0.1f, 0.2f, -1}, {0, 0, 1}, 0.0f);
    EXPECT_TRUE(from_below.complete);
    ASSERT_EQ(from_below.count, 2);
    for (int k = 0; k < 2; ++k) {
        const int inst = from_below.instance_ids[k];
        EXPECT_EQ(from_below.medium_ids[k], 0);
        EXPECT_FLOAT_EQ(from_below.distances[k], inst == 0 ? 1.0f : 4.0f);
        EXPECT_FALSE(from_below.exits[k]);  // entering through the bottom face
    }
    const auto inside = s.rays("tracing rays").trace_medium_boundaries({0.1f, 0.2f, 0.5f}, {0, 0, 1}, 0.0f);
    ASSERT_GE(inside.count, 1);
    for (int k = 0; k < inside.count; ++k) {
        if (inside.instance_ids[k] == 0) {
            EXPECT_TRUE(inside.exits[k]);
            EXPECT_FLOAT_EQ(inside.distances[k], 0.5f);
        }
    }
}

TEST(RayQueries, BoundaryQueryCapacityAndScenesWithoutFilters) {
    EmbreeSceneManager s;
    add_two_materials_and_medium(s, /*homogeneous=*/true);
    const int32_t box = add_box_mesh(s, {0, 0, 0}, {0.5f, 1, 1}, 1);
    for (int i = 0; i < 130; ++i) s.add_instance(box, static_cast<float>(i), 0, 0, 1);
    s.build();
    const auto h = s.rays("tracing rays").trace_medium_boundaries({-1, 0.5f, 0.5f}, {1, 0, 0}, 0.0f);
    EXPECT_EQ(h.count, 128);
    EXPECT_FALSE(h.complete);
    for (int k = 0; k < h.count; ++k)  // each entry holds its instance's entry face
        EXPECT_FLOAT_EQ(h.distances[k], 1.0f + static_cast<float>(h.instance_ids[k]));

    // Vegetation's boundaries are seen too (a surface cannot hide them from
    // the media look-up); a scene whose meshes bound no medium has no
    // filters: an empty complete record.
    for (const int32_t material : {1, 0}) {
        EmbreeSceneManager vegetation;
        add_two_materials_and_medium(vegetation, /*homogeneous=*/false);
        vegetation.add_instance(add_box_mesh(vegetation, {0, 0, 0}, {1, 1, 1}, material), 0, 0, 0, 1);
        vegetation.build();
        const auto seen = vegetation.rays("tracing rays").trace_medium_boundaries({-1, 0.5f, 0.5f}, {1, 0, 0}, 0.0f);
        EXPECT_EQ(seen.count, material == 1 ? 1 : 0);
        EXPECT_TRUE(seen.complete);
        if (seen.count == 1) EXPECT_FLOAT_EQ(seen.distances[0], 1.0f);
    }
}

// The ray queries of a scene are handed out only once it is built, naming
// what needed them: a filled scene that was never built has no Embree scene.
TEST(RayQueries, RaysOfAnUnbuiltSceneAreRefusedNamingThePurpose) {
    EmbreeSceneManager s;
    add_two_materials_and_medium(s, false);
    s.add_instance(add_box_mesh(s, {-1, -1, 1}, {1, 1, 2}, 1), 0, 0, 0, 1);
    try {
        s.rays("simulating flux");
        ADD_FAILURE() << "an unbuilt scene handed out its rays";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Embree: build the scene before simulating flux");
    }
    s.build();
    EXPECT_TRUE(s.rays("simulating flux").trace_ray({0, 0, 5}, {0, 0, -1}, 0.0f, 1e30f, false).hit);
}

TEST(RayQueries, TraceClosestNeedsABuiltSceneAndNumbersPrimitivesGlobally) {
    EmbreeSceneManager s;
    EXPECT_THROW(s.trace_closest({}), std::runtime_error);
    const int32_t m = add_square_mesh(s, 0.0f, 1.0f, 7);
    s.add_instance(m, 0, 0, 0, 1);
    s.add_instance(m, 0, 0, 1, 1);
    s.build();
    tarn::backend::Ray r;
    r.origin = {0.5f, -0.2f, 5};
    r.direction = {0, 0, -1};
    const auto hits = s.trace_closest({r});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].instance_id, 1);
    EXPECT_EQ(hits[0].material_id, 7);
    EXPECT_EQ(hits[0].global_primitive_id, 2 + hits[0].primitive_id);
}

// Embree reads the scene's own mesh arrays: meshes added after a build (which
// move the earlier mesh records) and a rebuild keep every mesh traceable, with
// the hit record read from the same arrays.
TEST(RayQueries, MeshesAddedAfterABuildKeepEveryMeshTraceable) {
    EmbreeSceneManager s;
    s.add_instance(add_square_mesh(s, 0.0f, 1.0f, 3), 0, 0, 0, 1);
    s.build();
    for (int k = 1; k <= 40; ++k) s.add_instance(add_square_mesh(s, 0.0f, 0.5f, 3), 4.0f * k, 0, 0, 1);
    const SceneRays earlier = s.rays("tracing rays");
    EXPECT_FLOAT_EQ(earlier.trace_ray({0.25f, 0.2f, 3}, {0, 0, -1}, 0.0f, 1e30f, false).t, 3.0f);  // the earlier build
    s.build();
    const SceneRays rays = s.rays("tracing rays");
    for (int k = 0; k <= 40; ++k) {
        const auto hit = rays.trace_ray({4.0f * k + 0.25f, 0.2f, 3}, {0, 0, -1}, 0.0f, 1e30f, false);
        ASSERT_TRUE(hit.hit) << "mesh " << k;
        EXPECT_EQ(hit.instance_id, k);
        EXPECT_FLOAT_EQ(hit.t, 3.0f);
        // Along the square, as exact as the hit's barycentrics (the ray is
        // long beside the point, which is then taken from the corners), which
        // Embree's kernels round differently on different processors: a few
        // floats of the corners' magnitude.
        EXPECT_NEAR(hit.position.x, 4.0f * k + 0.25f, 4.0f * FLT_EPSILON * (4.0f * k + 1.0f));
        EXPECT_EQ(hit.material_id, 3);
    }
    EXPECT_FALSE(rays.trace_ray({4.0f + 0.75f, 0.2f, 3}, {0, 0, -1}, 0.0f, 1e30f, false).hit);  // past the small square
}

}  // namespace
