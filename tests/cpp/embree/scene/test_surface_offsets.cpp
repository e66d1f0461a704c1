// Leaving a surface at every scale and distance from the origin: a hit seen
// from 10 km away or from close by, on a triangle of millimetres, metres or
// 20 km placed that far from the origin and lifted by 0 or 10 km, in world
// corners or through a rotated instance. The origin offset_ray_origin gives lies on the side the
// new ray leaves by, a ray from it in any outgoing direction (grazing ones
// too) does not meet the triangle again, and a surface just beyond it is met;
// so too for an instance turned and moved after the build.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/geometry/vector_math.h"
#include "common/sampling/ray_offset.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"

namespace {

using tarn::cross;
using tarn::dot;
using tarn::float3;
using tarn::int3;
using tarn::normalized;
using tarn::embree::EmbreeSceneManager;

struct Placement {
    float scale;     // the triangle's size and its distance from the z axis
    float lift;      // its height
    bool instanced;  // placed by a rotated, translated instance, else by its world corners
};

struct Vec {
    double x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dotd(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec crossd(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A tilted triangle of the placement's size and its transform (row-major
// 3x4); its world corners, in double, as the scene's true triangle.
struct PlacedTriangle {
    std::vector<float3> corners;
    float transform[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    Vec world[3];
    float3 centre;

    explicit PlacedTriangle(const Placement& p) {
        const float s = p.scale;
        centre = {s, 0.7f * s, p.lift};
        const float3 shape[3] = {{-0.6f, -0.5f, -0.2f}, {0.7f, -0.3f, 0.1f}, {-0.1f, 0.8f, 0.25f}};
        if (p.instanced) {
            // About z by 0.5 and about x by 0.3, then moved to the centre.
            const double cz = std::cos(0.5), sz = std::sin(0.5), cx = std::cos(0.3), sx = std::sin(0.3);
            const double r[9] = {cz, -sz * cx, sz * sx, sz, cz * cx, -cz * sx, 0.0, sx, cx};
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) transform[4 * i + j] = static_cast<float>(r[3 * i + j]);
            }
            transform[3] = centre.x;
            transform[7] = centre.y;
            transform[11] = centre.z;
            for (const float3& v : shape) corners.push_back(s * v);
        } else {
            for (const float3& v : shape) corners.push_back(centre + s * v);
        }
        for (int k = 0; k < 3; ++k) {
            const float* m = transform;
            const double x = corners[k].x, y = corners[k].y, z = corners[k].z;
            world[k] = {m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
                        m[8] * x + m[9] * y + m[10] * z + m[11]};
        }
    }

    // The largest magnitude of a world corner's coordinate.
    double largest_coordinate() const {
        double m = 0.0;
        for (const Vec& v : world) m = std::max({m, std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
        return m;
    }

    // Signed distance of p from the true plane, along the normal of the corners' winding.
    double signed_distance(const float3& p) const {
        const Vec n = crossd(world[1] - world[0], world[2] - world[0]);
        return dotd(Vec{p.x, p.y, p.z} - world[0], n) / std::sqrt(dotd(n, n));
    }

    int32_t add_to(EmbreeSceneManager& s) const {
        const int32_t mesh = s.add_mesh(corners, {}, {int3{0, 1, 2}}, 0, {});
        return s.add_instance(mesh, transform);
    }
};

// Unit directions leaving a surface of unit normal n on its side `side`
// (+1 or -1): random ones and grazing ones.
std::vector<float3> leaving_directions(const float3& n, float side, std::mt19937& rng) {
    const float3 a = std::fabs(n.x) < 0.9f ? float3{1, 0, 0} : float3{0, 1, 0};
    const float3 t1 = normalized(cross(n, a)), t2 = cross(n, t1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float3> out;
    for (float lift : {1e-3f, 1e-2f, 0.3f, 1.0f, 3.0f}) {
        const float phi = 6.2831855f * u(rng);
        out.push_back(normalized(std::cos(phi) * t1 + std::sin(phi) * t2 + (side * lift) * n));
    }
    return out;
}

class SurfaceOffsets : public testing::TestWithParam<Placement> {};

TEST_P(SurfaceOffsets, LeaveTheSurfaceOnTheRightSideAndMeetWhatLiesJustBeyond) {
    const Placement p = GetParam();
    const PlacedTriangle triangle(p);
    EmbreeSceneManager scene;
    scene.add_material(tarn::MaterialType::Lambertian, -1, tarn::EnergyPolicy::Reject, tarn::kNoSurfaceModelId);
    const int32_t instance = triangle.add_to(scene);
    scene.build();
    const auto rays = scene.rays("tracing rays");

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    int hits = 0;
    for (int i = 0; i < 48; ++i) {
        // A point well inside the triangle, seen on either side from 10 km
        // away (a millimetre is a few float steps of direction from there)
        // or from twice the triangle's size.
        const float b1 = 0.15f + 0.5f * u(rng), b2 = 0.15f + 0.5f * (1.0f - b1 - 0.15f) * u(rng);
        const Vec* w = triangle.world;
        const float3 target{static_cast<float>(w[0].x + b1 * (w[1].x - w[0].x) + b2 * (w[2].x - w[0].x)),
                            static_cast<float>(w[0].y + b1 * (w[1].y - w[0].y) + b2 * (w[2].y - w[0].y)),
                            static_cast<float>(w[0].z + b1 * (w[1].z - w[0].z) + b2 * (w[2].z - w[0].z))};
        const float3 view = normalized(float3{0.6f * (u(rng) - 0.5f), 0.6f * (u(rng) - 0.5f), i % 2 ? 1.0f : -1.0f});
        const float3 camera = target + (i % 4 < 2 ? 1e4f : 2.0f * p.scale) * view;
        const tarn::backend::RayHit hit = rays.trace_ray(camera, -1.0f * view, tarn::kRayTMin, tarn::kRayTMax, false);
        if (!hit.hit) continue;  // just past an edge
        ++hits;
        ASSERT_EQ(hit.instance_id, instance);
        // The point is as accurate as the corners give it, and so is its bound, however far the camera.
        const double corners = triangle.largest_coordinate();
        EXPECT_LE(std::fabs(triangle.signed_distance(hit.position)), hit.position_error);
        EXPECT_LT(hit.position_error, 0x1p-16 * corners);
        for (float side : {1.0f, -1.0f}) {
            const double outward = side * (hit.is_back_face ? -1.0 : 1.0);  // of the corners' winding
            for (const float3& d : leaving_directions(hit.geometric_normal, side, rng)) {
                const float3 o = tarn::offset_ray_origin(hit.position, hit.position_error, hit.geometric_normal, d);
                SCOPED_TRACE(testing::Message() << "point " << i << ", side " << side << ", direction (" << d.x << ", "
                                                << d.y << ", " << d.z << ")");
                EXPECT_GT(outward * triangle.signed_distance(o), 0.0);
                EXPECT_FALSE(rays.trace_ray(o, d, tarn::kOffsetRayTMin, tarn::kRayTMax, false).hit);
                EXPECT_FALSE(rays.trace_shadow(o, d, tarn::kOffsetRayTMin, tarn::kRayTMax));
            }
        }
    }
    EXPECT_GT(hits, 36);
}

// A second copy of the triangle a few error bounds in front of the first: a
// ray leaving the first toward it meets it, however small the gap. The first
// is met from as far below as the triangle is wide, which tells the two apart.
TEST_P(SurfaceOffsets, MeetASurfaceJustBeyond) {
    const Placement p = GetParam();
    const PlacedTriangle triangle(p);
    EmbreeSceneManager scene;
    scene.add_material(tarn::MaterialType::Lambertian, -1, tarn::EnergyPolicy::Reject, tarn::kNoSurfaceModelId);
    triangle.add_to(scene);
    scene.build();
    const float3 point = triangle.centre;
    const tarn::backend::RayHit first =
        scene.rays("tracing rays").trace_ray(point + 1e4f * float3{0, 0, 1}, {0, 0, -1}, tarn::kRayTMin, tarn::kRayTMax,
                                             false);
    ASSERT_TRUE(first.hit);
    const float3 n = first.geometric_normal;
    const float gap = 8.0f * first.position_error;
    // The copy: the same corners moved along n by the gap.
    EmbreeSceneManager pair;
    pair.add_material(tarn::MaterialType::Lambertian, -1, tarn::EnergyPolicy::Reject, tarn::kNoSurfaceModelId);
    const int32_t base = triangle.add_to(pair);
    float moved[12];
    for (int k = 0; k < 12; ++k) moved[k] = triangle.transform[k];
    moved[3] += gap * n.x;
    moved[7] += gap * n.y;
    moved[11] += gap * n.z;
    const int32_t copy = pair.add_instance(pair.add_mesh(triangle.corners, {}, {int3{0, 1, 2}}, 0, {}), moved);
    pair.build();
    const auto rays = pair.rays("tracing rays");
    const tarn::backend::RayHit hit =
        rays.trace_ray(point - float3{0, 0, p.scale}, {0, 0, 1}, 0.0f, tarn::kRayTMax, false);
    ASSERT_TRUE(hit.hit);
    ASSERT_EQ(hit.instance_id, base);
    const float3 o = tarn::offset_ray_origin(hit.position, hit.position_error, hit.geometric_normal, n);
    const tarn::backend::RayHit next = rays.trace_ray(o, n, tarn::kOffsetRayTMin, tarn::kRayTMax, false);
    ASSERT_TRUE(next.hit) << "gap " << gap;
    EXPECT_EQ(next.instance_id, copy);
    EXPECT_TRUE(rays.trace_shadow(o, n, tarn::kOffsetRayTMin, tarn::kRayTMax));
}

// An instance turned and moved after the build (a transform update and a
// refit): its hits carry the normal and the rounding bound of where it now
// lies, which the scene keeps per instance, and are left as at a build.
TEST(SurfaceOffsetsAfterRefit, FollowTheInstanceToItsNewPlace) {
    const PlacedTriangle before(Placement{1.0f, 0.0f, true});
    const PlacedTriangle after(Placement{1.0f, 1e4f, true});
    EmbreeSceneManager scene;
    scene.add_material(tarn::MaterialType::Lambertian, -1, tarn::EnergyPolicy::Reject, tarn::kNoSurfaceModelId);
    const int32_t instance = before.add_to(scene);
    scene.build();
    // Turned about z by a further quarter turn, and lifted 10 km.
    float moved[12];
    for (int k = 0; k < 12; ++k) moved[k] = after.transform[k];
    for (int j = 0; j < 3; ++j) {
        moved[j] = -after.transform[4 + j];
        moved[4 + j] = after.transform[j];
    }
    scene.update_instance_transform(instance, moved);
    scene.refit_ias();
    Vec world[3];
    for (int k = 0; k < 3; ++k) {
        const double x = after.corners[k].x, y = after.corners[k].y, z = after.corners[k].z;
        world[k] = {moved[0] * x + moved[1] * y + moved[2] * z + moved[3],
                    moved[4] * x + moved[5] * y + moved[6] * z + moved[7],
                    moved[8] * x + moved[9] * y + moved[10] * z + moved[11]};
    }
    const Vec normal = crossd(world[1] - world[0], world[2] - world[0]);
    const double length = std::sqrt(dotd(normal, normal));
    // Signed distance from the moved triangle's plane, along its winding's normal.
    const auto from_plane = [&](const float3& p) { return dotd(Vec{p.x, p.y, p.z} - world[0], normal) / length; };
    const Vec c = {(world[0].x + world[1].x + world[2].x) / 3.0, (world[0].y + world[1].y + world[2].y) / 3.0,
                   (world[0].z + world[1].z + world[2].z) / 3.0};
    const float3 centre{static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z)};
    const auto rays = scene.rays("tracing rays");
    for (float distance : {2.0f, 1e4f}) {
        SCOPED_TRACE(testing::Message() << "seen from " << distance << " m");
        const tarn::backend::RayHit hit =
            rays.trace_ray(centre + float3{0, 0, distance}, {0, 0, -1}, tarn::kRayTMin, tarn::kRayTMax, false);
        ASSERT_TRUE(hit.hit);
        const Vec g{hit.geometric_normal.x, hit.geometric_normal.y, hit.geometric_normal.z};
        const double along = dotd(g, normal) / length;
        EXPECT_GT(std::fabs(along), 1.0 - 1e-6);
        EXPECT_LE(std::fabs(from_plane(hit.position)), hit.position_error);
        const float3 up = hit.geometric_normal;  // toward the camera, the side the new ray leaves by
        const float3 o = tarn::offset_ray_origin(hit.position, hit.position_error, hit.geometric_normal, up);
        EXPECT_GT((along > 0.0 ? 1.0 : -1.0) * from_plane(o), 0.0);
        EXPECT_FALSE(rays.trace_ray(o, up, tarn::kOffsetRayTMin, tarn::kRayTMax, false).hit);
    }
}

std::vector<Placement> placements() {
    std::vector<Placement> out;
    for (float scale : {1e-3f, 1.0f, 2e4f}) {
        for (float lift : {0.0f, 1e4f}) {
            for (bool instanced : {false, true}) out.push_back({scale, lift, instanced});
        }
    }
    return out;
}

std::string placement_name(const testing::TestParamInfo<Placement>& info) {
    const Placement& p = info.param;
    const char* scale = p.scale < 0.01f ? "mm" : p.scale < 10.0f ? "m" : "20km";
    return std::string(scale) + (p.lift > 0.0f ? "_lifted" : "_ground") + (p.instanced ? "_instanced" : "_world");
}

INSTANTIATE_TEST_SUITE_P(Scales, SurfaceOffsets, testing::ValuesIn(placements()), placement_name);

}  // namespace
