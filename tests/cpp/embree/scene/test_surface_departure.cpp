// A ray leaving a surface starts on its hit point and skips the triangle it
// leaves (surface_departure.h): from a point rounded just under a ground of
// two triangles 100 m and 10 km up, it meets a wall standing one float above
// the ground, however low it passes, but neither its own triangle nor, beside
// their shared edge, the neighbour that continues it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/geometry/vector_math.h"
#include "common/sampling/surface_departure.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"

namespace {

using tarn::float3;
using tarn::int3;
using tarn::normalized;
using tarn::SurfaceDeparture;
using tarn::embree::EmbreeSceneManager;

constexpr float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// A square ground of side L = 1e-5 of its height H (a hundred floats or so
// across), split along its diagonal x = y, and optionally a wall across x =
// 0.75 L standing from one float above the ground to L / 4.
struct Lifted {
    float lift, side, below, above;

    explicit Lifted(float h)
        : lift(h), side(1e-5f * h), below(std::nextafter(h, 0.0f)), above(std::nextafter(h, 2.0f * h)) {}

    void build(EmbreeSceneManager& scene, bool wall) const {
        scene.add_material(tarn::MaterialType::Lambertian, -1, tarn::EnergyPolicy::Reject, tarn::kNoSurfaceModelId);
        const float l = side, h = lift;
        const std::vector<float3> ground{{0, 0, h}, {l, 0, h}, {l, l, h}, {0, l, h}};
        scene.add_instance(scene.add_mesh(ground, {}, {int3{0, 1, 2}, int3{0, 2, 3}}, 0, {}), kIdentity);
        if (wall) {
            const float x = 0.75f * l, top = h + 0.25f * l;
            const std::vector<float3> corners{{x, 0, above}, {x, l, above}, {x, l, top}, {x, 0, top}};
            scene.add_instance(scene.add_mesh(corners, {}, {int3{0, 1, 2}, int3{0, 2, 3}}, 0, {}), kIdentity);
        }
        scene.build();
    }

    // The ground's hit seen from above at (x, y), its point put one float
    // under the ground as rounding may put it.
    SurfaceDeparture leaving(const tarn::embree::SceneRays& rays, float x, float y) const {
        const tarn::backend::RayHit hit =
            rays.trace_ray({x, y, lift + side}, {0, 0, -1}, tarn::kRayTMin, tarn::kRayTMax, false);
        EXPECT_TRUE(hit.hit);
        EXPECT_EQ(hit.instance_id, 0);
        SurfaceDeparture from = tarn::surface_departure(hit);
        from.position = {x, y, below};
        return from;
    }

    bool blocked(const tarn::embree::SceneRays& rays, const SurfaceDeparture& from, const float3& d) const {
        return rays.trace_departing_shadow(from, from.position, d, 0.0f, tarn::kRayTMax, 0.0f, true);
    }
};

class SurfaceDepartures : public testing::TestWithParam<float> {};

// From a quarter of the way across, toward the wall: it passes the wall two
// floats above its foot, or halfway up, and is met either way; away from the
// wall nothing is met, though the point lies under its own triangle.
TEST_P(SurfaceDepartures, MeetAWallOneFloatAboveButNotTheirOwnTriangle) {
    const Lifted g(GetParam());
    EmbreeSceneManager scene;
    g.build(scene, true);
    const auto rays = scene.rays("tracing rays");
    const SurfaceDeparture from = g.leaving(rays, 0.25f * g.side, 0.6f * g.side);
    const float run = 0.5f * g.side, step = g.above - g.lift;
    for (float height : {3.0f * step, 0.125f * g.side}) {
        const float3 d = normalized(float3{run, 0.0f, height});
        SCOPED_TRACE(testing::Message() << "passing the wall " << height / step << " floats up");
        EXPECT_TRUE(g.blocked(rays, from, d));
    }
    for (float3 d : {float3{-1.0f, 0.0f, 0.5f}, float3{0.0f, 1.0f, 0.3f}, float3{0.0f, 0.0f, 1.0f}}) {
        d = normalized(d);
        ASSERT_TRUE(rays.trace_shadow(from.position, d, 0.0f, tarn::kRayTMax)) << "the point is under the ground";
        EXPECT_FALSE(g.blocked(rays, from, d));
    }
}

// On the edge the two ground triangles share, across the ground steeply
// enough to meet the plane again within a few floats (one of the two
// directions leaves toward the neighbour, whichever triangle the point was
// seen on): the neighbour is not met. The wall across the first direction is,
// where that ray passes between its foot and its top.
TEST_P(SurfaceDepartures, PassTheCoplanarNeighbourAtASharedEdge) {
    const Lifted g(GetParam());
    for (bool wall : {false, true}) {
        EmbreeSceneManager scene;
        g.build(scene, wall);
        const auto rays = scene.rays("tracing rays");
        const float at = 0.5f * g.side;
        const SurfaceDeparture from = g.leaving(rays, at, at);
        for (float rise : {1e-4f, 0.15f, 0.3f, 3.0f}) {
            SCOPED_TRACE(testing::Message() << "wall " << wall << ", rise " << rise);
            // Toward the wall, 0.25 L away along x: it passes it this high.
            const double z = g.below + static_cast<double>(rise) * 0.25 * g.side;
            const bool meets_wall = wall && z >= g.above && z <= g.lift + 0.25 * g.side;
            EXPECT_EQ(g.blocked(rays, from, normalized(float3{1.0f, -0.2f, rise})), meets_wall);
            EXPECT_FALSE(g.blocked(rays, from, normalized(float3{-0.2f, 1.0f, rise})));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Heights, SurfaceDepartures, testing::Values(100.0f, 1e4f),
                         [](const testing::TestParamInfo<float>& info) {
                             return info.param < 1e3f ? std::string("lifted_100m") : std::string("lifted_10km");
                         });

}  // namespace
