// Walks that graze the bottom of a slab of leaves resting on a ground, in a
// periodic tile far from the origin, where a look-back along a grazing ray
// climbs less than a float: each one going down meets the ground (none falls
// through it), and each one going up leaves the slab through its top (none
// meets the crossed top again and runs out of segments).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "../transport_fixture.h"
#include "../turbid_slab_fixture.h"
#include "common/geometry/constants.h"
#include "common/transport/turbid_walk.h"

namespace {

using namespace tarn;

// Goes straight through the leaves without colliding; notes the surface met
// and the length walked in the leaves.
struct GroundVisitor {
    bool met = false;
    float height = 0.0f;
    double in_leaves = 0.0;
    float extinction(embree::EmbreeTurbidWalk& w) {
        return transport::active_extinction(*w.tables, w.active, w.direction);
    }
    bool pass(const embree::EmbreeTurbidWalk& w, const transport::Segment& s, float) {
        if (w.active.count > 0) in_leaves += s.length + s.lead_in;
        return true;
    }
    bool cross(embree::EmbreeTurbidWalk& w, const transport::Segment& s) { return w.cross(s); }
    bool surface(embree::EmbreeTurbidWalk&, const transport::Segment& s) {
        met = true;
        height = s.hit.position.z;
        return false;
    }
};

struct Case {
    float ground;          // the ground's height, the slab's bottom
    // Degrees from the zenith of where the walks come from (above 90: from
    // below, going up).
    float zenith_from;
    float zenith_to;
    int walks;
};

TEST(GrazingWalksAtTheGround, MeetTheGroundUnderTheSlabOrLeaveThroughItsTop) {
    constexpr float kTile = 2.0f, kThick = 0.1f;
    const Case cases[] = {
        {0.0f, 83.0f, 89.5f, 20000},   {100.0f, 83.0f, 89.5f, 20000}, {1e4f, 83.0f, 89.5f, 20000},
        {1e4f, 45.0f, 89.9f, 50000},  // also walks whose crossing of the bottom ties with a wall
        {100.0f, 90.5f, 97.0f, 10000}, {1e4f, 90.5f, 97.0f, 10000},
    };
    for (const Case& c : cases) {
        embree::EmbreeSceneManager s;
        test::add_slab_media(s, {{1.0f}});
        test::add_slab(s, {0, 0, c.ground - 0.5f}, {kTile, kTile, c.ground}, -1);
        test::add_slab(s, {0, 0, c.ground}, {kTile, kTile, c.ground + kThick}, 0);
        s.set_repetitive(100000, kTile, kTile);
        s.build();
        const test::SceneTransport t(s);
        const bool down = c.zenith_to < 90.0f;
        int lost = 0;
        double walked = 0.0, exact = 0.0;  // in the leaves, by the walks going down
        uint64_t seed = 12345;
        const auto uniform = [&]() {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<float>(seed >> 40) * 0x1p-24f;
        };
        for (int i = 0; i < c.walks; ++i) {
            const float zenith = (c.zenith_from + (c.zenith_to - c.zenith_from) * uniform()) * kPi / 180.0f;
            const float azimuth = 2.0f * kPi * uniform();
            const float3 d{std::sin(zenith) * std::cos(azimuth), std::sin(zenith) * std::sin(azimuth),
                           -std::cos(zenith)};
            const float3 o{kTile * uniform(), kTile * uniform(), c.ground + 0.5f * kThick};
            embree::EmbreeTurbidWalk w = t.walk(transport::kEventWalk, o, d);
            ASSERT_TRUE(w.find_media());
            GroundVisitor v;
            const transport::WalkEnd end = transport::walk_straight(w, v);
            const bool ok = down ? v.met && std::fabs(v.height - c.ground) < 1e-2f
                                 : end == transport::WalkEnd::left_scene && !v.met;
            lost += ok ? 0 : 1;
            walked += v.in_leaves;
            exact += (static_cast<double>(o.z) - c.ground) / -d.z;  // from the start as it rounded
        }
        EXPECT_EQ(lost, 0) << "ground " << c.ground << ", zenith " << c.zenith_from << " to " << c.zenith_to;
        // A walk's height keeps to its line through the walls: 10 km up,
        // two floats lower at each had the walks 86 degrees from the zenith
        // 1 % longer in the leaves.
        if (down) EXPECT_NEAR(walked / exact, 1.0, 1e-3) << "ground " << c.ground << ", zenith " << c.zenith_from;
    }
}

}  // namespace
