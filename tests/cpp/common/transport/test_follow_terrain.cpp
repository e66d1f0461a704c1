// Terrain following at every scale: the primary ray is moved to end on the
// terrain point below where it crosses z = 0, starting above the scene's top.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/transport/backward_sample_start.h"

namespace {

using tarn::float3;
using tarn::transport::BackwardRay;
using tarn::transport::follow_terrain;

// Over a flat terrain at height `ground` under a scene whose top lies half a
// scene size above it, a camera ten scene sizes up, 45 and 80 degrees from
// the nadir: the ray starts above the top and passes through the terrain
// point, within float rounding of the scene's coordinates, for scenes from a
// millimetre to 20 km (and no farther above the top than a thousandth of the
// scene or a few of the queries' minimum distances). A start a fixed 100 km back rounded the ray off a
// small scene altogether.
TEST(FollowTerrain, StartsAboveTheTopOnALineThroughTheTerrainPoint) {
    for (const float size : {1e-3f, 1.0f, 2e4f}) {
        for (const float ground : {0.0f, -0.3f * size}) {
            for (const float zenith : {45.0f, 80.0f}) {
                SCOPED_TRACE(testing::Message() << "size " << size << ", ground " << ground << ", zenith " << zenith);
                const float top = ground + 0.5f * size, a = zenith * tarn::kPi / 180.0f;
                const float3 d{std::sin(a) * 0.6f, std::sin(a) * 0.8f, -std::cos(a)};
                BackwardRay r{{0.3f * size, 0.2f * size, 10.0f * size}, d};
                const double t0 = -static_cast<double>(r.o.z) / d.z;
                const double px = r.o.x + t0 * d.x, py = r.o.y + t0 * d.y;  // the terrain point's x and y
                follow_terrain(r, top, [&](const float3& probe, float& t) {
                    t = probe.z - ground;
                    return true;
                });
                EXPECT_EQ(r.d.x, d.x);
                EXPECT_EQ(r.d.z, d.z);
                EXPECT_GT(r.o.z, top);
                EXPECT_LE(r.o.z - top, std::max(1e-3 * size, 4.0 * tarn::kRayTMin));
                const double t = (static_cast<double>(ground) - r.o.z) / d.z;
                EXPECT_NEAR(r.o.x + t * d.x, px, 1e-5 * size);
                EXPECT_NEAR(r.o.y + t * d.y, py, 1e-5 * size);
            }
        }
    }
}

// A ray that does not descend has no terrain point ahead: it stays, whatever
// lies below; so does one over no terrain.
TEST(FollowTerrain, LeavesARayWithNoTerrainPointAhead) {
    struct Case {
        float3 d;
        bool below;
    };
    for (const Case c : {Case{{0.6f, 0.0f, 0.8f}, true}, Case{{1.0f, 0.0f, 0.0f}, true},
                         Case{{0.6f, 0.0f, -0.8f}, false}}) {
        BackwardRay r{{1.0f, 2.0f, 10.0f}, c.d};
        follow_terrain(r, 0.5f, [&](const float3& probe, float& t) {
            t = probe.z;
            return c.below;
        });
        EXPECT_EQ(r.o.x, 1.0f);
        EXPECT_EQ(r.o.y, 2.0f);
        EXPECT_EQ(r.o.z, 10.0f);
    }
}

}  // namespace
