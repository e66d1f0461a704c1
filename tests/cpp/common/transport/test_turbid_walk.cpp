#include "common/transport/turbid_walk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "common/sampling/walk_stop.h"
#include "common/transport/leaf_rrt_walk.h"
#include "common/transport/transport_failure.h"
#include "common/transport/turbid_sun_path.h"
#include "common/transport/turbid_transmittance.h"

namespace {

using namespace tarn;
using transport::ActiveTurbidMedia;
using transport::SegmentEnd;
using transport::WalkEnd;

// A scripted scene: infinite planes across one axis, and boxes that contain
// media. Material 0 is opaque, material k + 1 bounds medium k.
struct Plane {
    int axis;  // 0 x, 2 z
    float at;
    int32_t material;
    int32_t instance;
};

struct MediumBox {
    float3 lo, hi;
    int32_t medium, instance;
};

struct FakeQuery {
    std::vector<Plane> planes;
    std::vector<MediumBox> boxes;
    WalkStop stop;
    mutable int media_lookups = 0;
    mutable int traces = 0;

    backend::RayHit trace(const float3& o, const float3& d, float t_min, bool, bool = false) const {
        ++traces;
        backend::RayHit hit;
        for (const Plane& p : planes) {
            const float oc = p.axis == 0 ? o.x : o.z, dc = p.axis == 0 ? d.x : d.z;
            if (dc == 0.0f) continue;
            const float t = (p.at - oc) / dc;
            if (t > t_min && t < hit.t) {
                hit.hit = true;
                hit.t = t;
                hit.position = o + t * d;
                hit.material_id = p.material;
                hit.instance_id = p.instance;
            }
        }
        return hit;
    }
    uint32_t media_containing(const float3& o, const float3&, float, ActiveTurbidMedia& out) const {
        ++media_lookups;
        out = {};
        for (const MediumBox& b : boxes)
            if (o.x >= b.lo.x && o.x <= b.hi.x && o.y >= b.lo.y && o.y <= b.hi.y && o.z >= b.lo.z && o.z <= b.hi.z)
                out.toggle(b.medium, b.instance);
        return 0;
    }
    const WalkStop& walk_stop() const { return stop; }
};

// Medium 0 of extinction `sigma` in every direction (homogeneous when asked),
// a 10 x 10 tile repeated `repetitions` times, geometry between heights 0 and 5.
struct FakeScene {
    OpticalTurbidMediumData medium;
    int32_t materials[2] = {-1, 0};
    transport::TurbidSceneTables tables;
    FakeQuery query;

    FakeScene(float sigma, int32_t repetitions, bool homogeneous = false) {
        if (homogeneous) {
            medium.medium_kind = kHomogeneousMediumKind;
            medium.extinction_majorant = sigma;
        } else {
            medium.leaf_area_density = 2.0f * sigma;
            for (float& g : medium.projection_g) g = 0.5f;
        }
        tables.media = &medium;
        tables.media_count = 1;
        tables.material_media = materials;
        tables.material_media_count = 2;
        tables.num_repetitions = repetitions;
        tables.tile_width = tables.tile_height = 10.0f;
        tables.max_z = 5.0f;
        tables.has_homogeneous = homogeneous;
    }
    transport::TurbidWalk<FakeQuery> walk(transport::WalkRules rules, float3 o, float3 d, bool inside_medium,
                                          int32_t wraps = 0) const {
        transport::TurbidWalk<FakeQuery> w(query, tables, rules, o, d);
        if (inside_medium) w.active.toggle(0, 7);
        w.wraps = wraps;
        return w;
    }
};

// The cases where the tracers' copies of the walk used to disagree, each with
// the answer every caller now gets from the one walk. A ray along +x from
// x = 5 leaves the tile at distance 5.
TEST(TurbidWalk, TiesAtTheTileWall) {
    struct Case {
        const char* name;
        float plane_distance;
        int32_t material;  // 0 opaque, 1 a medium boundary
        transport::WalkRules rules;
        SegmentEnd expected;
        float length;
    };
    const Case cases[] = {
        // The tie is the wall's look-back, 16 floats of its largest coordinate,
        // 1.9e-5 m here (a fixed 0.5 mm took a boundary 0.4 mm before the wall
        // to it, a fifth of a 2 mm tile; a fixed 0.1 mm, a twentieth).
        {"boundary just before the wall leaves through the wall", 4.99999f, 1, transport::kEventWalk,
         SegmentEnd::tile_exit, 4.99999f},
        {"boundary before the tie is crossed", 4.99996f, 1, transport::kEventWalk, SegmentEnd::boundary, 4.99996f},
        {"surface just before the wall ends the segment", 4.9996f, 0, transport::kEventWalk, SegmentEnd::surface,
         4.9996f},
        {"surface just beyond the wall: photons wrap", 5.0004f, 0, transport::kEventWalk, SegmentEnd::tile_exit, 5.0f},
        {"surface just beyond the wall: sun paths stop", 5.0004f, 0, transport::kSunPathWalk, SegmentEnd::surface,
         5.0f},
        {"surface just beyond the wall: camera paths scatter", 5.0004f, 0, transport::kBackwardWalk,
         SegmentEnd::surface, 5.0f},
        {"surface beyond the margin wraps for every caller", 5.001f, 0, transport::kSunPathWalk,
         SegmentEnd::tile_exit, 5.0f},
    };
    for (const Case& c : cases) {
        FakeScene scene(1.0f, 3);
        scene.query.planes = {{0, 5.0f + c.plane_distance, c.material, 4}};
        auto w = scene.walk(c.rules, {5, 5, 1}, {1, 0, 0}, false);
        const transport::Segment s = w.next();
        EXPECT_EQ(s.end, c.expected) << c.name;
        EXPECT_NEAR(s.length, c.length, 1e-5f) << c.name;
        EXPECT_EQ(s.medium, s.end == SegmentEnd::boundary ? 0 : -1) << c.name;
        // Once the wraps are used up the wall is no exit.
        w.wraps = 3;
        EXPECT_EQ(w.next().end, c.material == 1 ? SegmentEnd::boundary : SegmentEnd::surface) << c.name;
    }
}

// Open ends inside media, segments longer than 1e8, the segment budget and a
// ray leaving above the scene, through the straight walks of the
// transmittance (transparent open end) and the sun path (opaque).
TEST(TurbidWalk, StraightWalkOutcomes) {
    struct Case {
        const char* name;
        float sigma;
        int32_t repetitions;
        float3 origin, direction;
        bool inside_medium;
        std::vector<Plane> planes;
        float transmittance;  // turbid_transmittance
        bool sun_blocked;     // trace_turbid_sun_path, vegetation
        float optical_depth;
    };
    const float3 up{0, 0, 1}, flat{0.999998f, 0.0f, 0.002f};
    const Case cases[] = {
        {"open end inside an extinguishing medium", 1.0f, 0, {5, 5, 1}, up, true, {}, 1.0f, true, 0.0f},
        {"open end inside a medium without extinction", 0.0f, 0, {5, 5, 1}, up, true, {}, 1.0f, false, 0.0f},
        {"a segment of 2e8 is attenuated", 1e-8f, 0, {5, 5, 1}, up, true, {{2, 1.0f + 2e8f, 1, 7}}, std::exp(-2.0f),
         false, 2.0f},
        {"128 segments inside a medium run out", 0.01f, 1000, {5, 5, 1}, flat, true, {}, 0.0f, true, 0.0f},
        {"above the scene with no media the ray leaves at once", 1.0f, 1000, {5, 5, 6}, flat, false, {}, 1.0f, false,
         0.0f},
    };
    for (const Case& c : cases) {
        FakeScene scene(c.sigma, c.repetitions);
        scene.query.planes = c.planes;
        if (c.inside_medium) scene.query.boxes = {{{-1e9f, -1e9f, 0}, {1e9f, 1e9f, 1e9f}, 0, 7}};
        uint32_t fault = 0;
        EXPECT_NEAR(transport::turbid_transmittance(scene.query, scene.tables, c.origin, c.direction, fault),
                    c.transmittance, 1e-5f)
            << c.name;
        EXPECT_EQ(fault, 0u);
        ActiveTurbidMedia active;
        if (c.inside_medium) active.toggle(0, 7);
        const transport::TurbidSunPath sun =
            transport::trace_turbid_sun_path(scene.query, scene.tables, c.direction, nullptr, -1, c.origin, active);
        EXPECT_EQ(sun.blocked, c.sun_blocked) << c.name;
        EXPECT_EQ(sun.fault, 0u) << c.name;
        if (!sun.blocked) {
            EXPECT_NEAR(sun.optical_depth, c.optical_depth, 1e-5f) << c.name;
        }
    }
    // The walk that leaves above the scene took one segment, not 128 wraps.
    FakeScene scene(1.0f, 1000);
    auto w = scene.walk(transport::kEventWalk, {5, 5, 6}, flat, false);
    EXPECT_EQ(w.next().end, SegmentEnd::open);
    EXPECT_EQ(w.segments, 1);
    // A sun path that runs out of segments in a scene with a homogeneous
    // medium is a transport failure.
    FakeScene water(0.01f, 1000, true);
    ActiveTurbidMedia inside;
    inside.toggle(0, 7);
    EXPECT_EQ(transport::trace_turbid_sun_path(water.query, water.tables, flat, nullptr, -1, {5, 5, 1}, inside).fault,
              backend::kBoundaryTraversalLimitExceeded);
}

// After a leaf collision just inside the wall of a medium that does not
// continue across it, the step off the leaf lands past the wall: the walk
// moves back into the tile and finds the media there (none), as the camera
// paths and the photons alike do.
TEST(TurbidWalk, StepPastTheWallAfterALeafMovesBackAndFindsTheMediaAgain) {
    FakeScene scene(1.0f, 3);
    scene.query.boxes = {{{8, 0, 0}, {10, 10, 2}, 0, 7}};
    auto w = scene.walk(transport::kEventWalk, {10.0001f, 5, 1}, {1, 0, 0}, true);
    ASSERT_TRUE(w.move_back_into_tile());
    EXPECT_NEAR(w.origin.x, 0.0001f, 1e-6f);
    EXPECT_EQ(w.active.count, 0);
    EXPECT_EQ(w.wraps, 0);
    EXPECT_FALSE(w.move_back_into_tile());  // inside now
    // A walk whose wraps are used up leaves the tile.
    w = scene.walk(transport::kEventWalk, {10.0001f, 5, 1}, {1, 0, 0}, true, 3);
    EXPECT_FALSE(w.move_back_into_tile());
    EXPECT_EQ(w.origin.x, 10.0001f);
    EXPECT_EQ(w.active.count, 1);
}

// A level ray may wrap 2**31 - 1 times: its walk looks at the stop word
// every kCrossingsPerStopLook wraps and, once it is raised, ends there with
// `stopped` set and no media look-up, so that its caller drops the sample.
TEST(TurbidWalk, AWrapEndsTheWalkAtALookOnceTheStopWordIsRaised) {
    struct Case {
        uint32_t word;
        int32_t wraps_before;
        bool goes_on;
    };
    const Case cases[] = {
        {1u, kCrossingsPerStopLook - 1, false},     {0u, kCrossingsPerStopLook - 1, true},
        {1u, kCrossingsPerStopLook, true},          {1u, kCrossingsPerStopLook - 2, true},
        {7u, 2 * kCrossingsPerStopLook - 1, false}, {1u, 524287 * kCrossingsPerStopLook - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "word " << c.word << ", wraps before " << c.wraps_before);
        const std::atomic<uint32_t> word{c.word};
        FakeScene scene(1.0f, 2147483647);
        scene.query.stop = WalkStop(&word);
        auto w = scene.walk(transport::kEventWalk, {5, 5, 1}, {1, 0, 0}, false, c.wraps_before);
        const transport::Segment s = w.next();
        ASSERT_EQ(s.end, SegmentEnd::tile_exit);
        EXPECT_EQ(w.wrap(s.exit), c.goes_on);
        EXPECT_EQ(w.stopped, !c.goes_on);
        EXPECT_EQ(w.fault, 0u);
        EXPECT_EQ(scene.query.media_lookups, c.goes_on ? 1 : 0);
        EXPECT_EQ(w.wraps, c.wraps_before + 1);
    }
    // Without a word the walk never ends early.
    FakeScene scene(1.0f, 2147483647);
    auto w = scene.walk(transport::kEventWalk, {5, 5, 1}, {1, 0, 0}, false, kCrossingsPerStopLook - 1);
    EXPECT_TRUE(w.wrap(w.next().exit));
}

// The leaf transport's walk from a leaf: a level ray in an empty tile
// repeated 2**31 - 1 times wraps until the stop word ends it at a look, and
// then adds nothing, without a fault; with the word lowered it wraps as the
// count allows and meets the sky.
TEST(TurbidWalk, TheLeafTransportsWalkEndsOnTheStopWord) {
    struct UnitSky {
        float radiance(const float3&, int32_t) const { return 1.0f; }
    };
    struct Case {
        uint32_t word;
        int32_t count;
        float radiance;
        int traces;
    };
    const Case cases[] = {{1u, 2147483647, 0.0f, kCrossingsPerStopLook}, {0u, 5000, 1.0f, 5001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "word " << c.word << ", count " << c.count);
        const std::atomic<uint32_t> word{c.word};
        const FakeScene scene(1.0f, c.count);
        transport::LeafRRTWalkRun<FakeQuery, UnitSky> run;
        run.query.stop = WalkStop(&word);
        run.tables = scene.tables;
        run.tables.media_count = 0;
        run.max_depth = 4;
        RNG rng;
        uint32_t fault = 0;
        const float radiance =
            transport::leaf_rrt_sample_ray(run, 0, rng, {5, 5, 1}, {1, 0, 0}, transport::ActiveTurbidMedia{}, fault);
        EXPECT_EQ(radiance, c.radiance);
        EXPECT_EQ(fault, 0u);
        EXPECT_EQ(run.query.traces, c.traces);
    }
}

}  // namespace
