#include "common/transport/transport_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "../transport_fixture.h"
#include "../turbid_slab_fixture.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"

namespace {

using namespace tarn;
using embree::EmbreeSceneManager;
using transport::ActiveTurbidMedia;
using transport::TransportEvent;
using Kind = transport::TransportEventKind;

TransportEvent next_transport_event(const EmbreeSceneManager& s, const float3& origin, const float3& direction,
                                    const ActiveTurbidMedia& active, int32_t wraps, RNG& rng) {
    const test::SceneTransport t(s);
    embree::EmbreeTurbidWalk w = t.walk(transport::kEventWalk, origin, direction, active, wraps);
    return transport::next_transport_event(w, rng);
}

// The media at `p` replace `out`, merged into `observation` first.
bool init_active_turbid_media(const EmbreeSceneManager& s, const float3& p, const float3& d, ActiveTurbidMedia& out,
                              ActiveTurbidMedia* observation) {
    const test::SceneTransport t(s);
    embree::EmbreeTurbidWalk w = t.walk(transport::kEventWalk, p, d, out);
    const bool ok = w.find_media_observed(observation);
    out = w.active;
    return ok;
}

float3 from_zenith(float zenith_deg) {  // downward, at azimuth 210 degrees
    const float t = zenith_deg * kPi / 180.0f, p = kPi / 6.0f;
    return {-std::sin(t) * std::cos(p), -std::sin(t) * std::sin(p), -std::cos(t)};
}

struct Walk {
    int escaped = 0;
    int collisions_in_overlap[2] = {0, 0};  // by colliding medium, for collisions at 0.5 < z < 1
};

// Follows n free paths event by event as a tracer does, without scattering:
// a collision ends the path, leaving the scene counts as transmitted.
Walk walk_paths(const EmbreeSceneManager& s, float3 origin, float3 d, int n) {
    Walk w;
    for (int i = 0; i < n; ++i) {
        RNG rng;
        rng.seed(static_cast<uint64_t>(i), 11);
        ActiveTurbidMedia active;
        float3 o = origin;
        int32_t wraps = 0;
        for (int step = 0; step < 10000; ++step) {
            const TransportEvent e = next_transport_event(s, o, d, active, wraps, rng);
            if (e.kind == Kind::medium_boundary) {
                active.toggle(e.medium, e.boundary_key);
                o = e.position + 2e-4f * d;
            } else if (e.kind == Kind::tile_exit) {
                const auto& tile = s.repetition();
                wrap_periodic_position(o, d, e.tile_axis, e.tile_distance, tile.scene_x_size, tile.scene_y_size);
                o = o + 2e-4f * d;
                init_active_turbid_media(s, o, d, active, nullptr);
                ++wraps;
            } else {
                w.escaped += e.kind == Kind::escape;
                if (e.kind == Kind::collision && e.position.z > 0.5f && e.position.z < 1.0f)
                    ++w.collisions_in_overlap[e.medium];
                break;
            }
        }
    }
    return w;
}

// Beer-Lambert: the fraction of free paths that cross the slab is e^-tau.
// With n paths its standard error is sqrt(p (1 - p) / n); 4 of them bound it.
TEST(TransportEvents, FreePathsCrossSlabsWithBeerLambertTransmittance) {
    struct Case {
        const char* name;
        int32_t leaf_angle_type;
        bool homogeneous, overlapping, periodic;
        float zenith_deg;
    };
    const Case cases[] = {
        {"homogeneous, vertical", 0, true, false, false, 0.0f},
        {"spherical, vertical", 0, false, false, false, 0.0f},
        {"spherical, 60 degrees", 0, false, false, false, 60.0f},
        {"erectophile, 60 degrees", 2, false, false, false, 60.0f},
        {"two overlapping slabs", 0, false, true, false, 30.0f},
        {"periodic tile, 60 degrees", 0, false, false, true, 60.0f},
    };
    const int n = 10000;
    for (const Case& c : cases) {
        EmbreeSceneManager s;
        test::add_slab_media(s, {{2.0f, c.leaf_angle_type}, {2.0f, c.leaf_angle_type}});
        if (c.homogeneous) s.set_homogeneous_medium(0, 0, 280.0f, 1.0f, 0.5f);
        const float half = c.periodic ? 0.5f : 20.0f;
        const float3 shift = c.periodic ? float3{0.5f, 0.5f, 0.0f} : float3{0.0f, 0.0f, 0.0f};
        test::add_slab(s, shift + float3{-half, -half, 0.0f}, shift + float3{half, half, 1.0f}, 0);
        if (c.overlapping) test::add_slab(s, {-half, -half, 0.5f}, {half, half, 1.5f}, 1);
        if (c.periodic) s.set_repetitive(1000, 1.0f, 1.0f);
        s.build();
        const float3 d = from_zenith(c.zenith_deg);
        double tau = 0.0;
        for (int k = 0; k < (c.overlapping ? 2 : 1); ++k)
            tau += tarn::medium_extinction(s.optical_turbid_media()[k], d.z) / std::fabs(d.z);
        const double p = std::exp(-tau);
        const Walk w = walk_paths(s, shift + float3{0.0f, 0.0f, 2.0f}, d, n);
        EXPECT_NEAR(w.escaped / double(n), p, 4.0 * std::sqrt(p * (1.0 - p) / n)) << c.name << ", tau " << tau;
    }
}

TEST(TransportEvents, OverlappingMediaToggleInOrderAndShareCollisionsByExtinction) {
    // Without extinction the events are the four crossings, and only calls
    // made inside a medium draw a number (one each).
    {
        EmbreeSceneManager s;
        test::add_slab_media(s, {{0.0f}, {0.0f}});
        const int32_t a = test::add_slab(s, {-1, -1, 0}, {1, 1, 1}, 0);
        const int32_t b = test::add_slab(s, {-1, -1, 0.5f}, {1, 1, 1.5f}, 1);
        s.build();
        const float3 d{0, 0, -1};
        float3 o{0.1f, 0.2f, 3.0f};
        RNG rng, reference;
        rng.seed(5, 9);
        reference = rng;
        ActiveTurbidMedia active;
        const int32_t expected_keys[4] = {b, a, b, a};
        const int32_t expected_count[4] = {1, 2, 1, 0};
        const int32_t expected_first[4] = {b, b, a, -1};  // entries keep their order
        for (int k = 0; k < 4; ++k) {
            const TransportEvent e = next_transport_event(s, o, d, active, 0, rng);
            ASSERT_EQ(e.kind, Kind::medium_boundary) << k;
            EXPECT_EQ(e.boundary_key, expected_keys[k]);
            EXPECT_EQ(e.medium, expected_keys[k] == a ? 0 : 1);
            ASSERT_TRUE(active.toggle(e.medium, e.boundary_key));
            EXPECT_EQ(active.count, expected_count[k]);
            if (active.count > 0) {
                EXPECT_EQ(active.instance_ids[0], expected_first[k]);
            }
            o = e.position + 2e-4f * d;
        }
        EXPECT_EQ(next_transport_event(s, o, d, active, 0, rng).kind, Kind::escape);
        for (int k = 0; k < 3; ++k) reference.step();
        EXPECT_EQ(rng.state, reference.state);
    }
    // Where both media overlap, collisions pick a medium by its share of the
    // extinction: 2/3 for LAD 2 against LAD 1.
    EmbreeSceneManager s;
    test::add_slab_media(s, {{2.0f}, {1.0f}});
    test::add_slab(s, {-5, -5, 0}, {5, 5, 1}, 0);
    test::add_slab(s, {-5, -5, 0.5f}, {5, 5, 1.5f}, 1);
    s.build();
    const Walk w = walk_paths(s, {0, 0, 2}, {0, 0, -1}, 20000);
    const int total = w.collisions_in_overlap[0] + w.collisions_in_overlap[1];
    ASSERT_GT(total, 5000);
    EXPECT_NEAR(w.collisions_in_overlap[0] / double(total), 2.0 / 3.0, 4.0 * std::sqrt(2.0 / 9.0 / total));
    EXPECT_NEAR(w.escaped / 20000.0, std::exp(-1.5), 4.0 * std::sqrt(0.22 * 0.78 / 20000));
}

TEST(TransportEvents, TileExitAgainstSurfacesAndBoundariesNearTheTileWall) {
    // A wall across the ray at x = 10 - gap in a 10 x 10 tile; the ray leaves
    // the tile at distance 5.
    struct Case {
        float gap;
        int32_t medium;  // -1: an opaque wall
        int32_t wraps;
        Kind expected;
    };
    const Case cases[] = {
        // The wall's look-back: 16 floats of the scene's 10.5 m, 2e-5.
        {0.000005f, 0, 0, Kind::tile_exit},       // a boundary loses a tie within half of it
        {0.000015f, 0, 0, Kind::medium_boundary}, // beyond that half
        {0.00001f, -1, 0, Kind::surface},         // a surface wins the tie
        {0.00005f, 0, 0, Kind::medium_boundary},  // beyond the look-back
        {0.000005f, 0, 1, Kind::medium_boundary}, // wraps used up: no tiling
        {-1.0f, 0, 0, Kind::tile_exit},           // wall beyond the tile exit
    };
    for (const Case& c : cases) {
        EmbreeSceneManager s;
        test::add_slab_media(s, {{1.0f}});
        const float x = 10.0f - c.gap;
        test::add_slab(s, {x, 0, 0}, {x + 0.5f, 10, 1}, c.medium);
        s.set_repetitive(1, 10.0f, 10.0f);
        s.build();
        RNG rng;
        const TransportEvent e = next_transport_event(s, {5, 5, 0.5f}, {1, 0, 0}, {}, c.wraps, rng);
        EXPECT_EQ(e.kind, c.expected) << c.gap << " " << c.medium << " " << c.wraps;
        EXPECT_FLOAT_EQ(e.tile_distance, 5.0f);
        EXPECT_EQ(e.tile_axis, 0);
        if (e.kind == Kind::tile_exit) {
            EXPECT_FLOAT_EQ(e.distance, 5.0f);
            EXPECT_FLOAT_EQ(e.position.x, 10.0f);
            EXPECT_EQ(e.boundary_key, -1);
        } else {
            EXPECT_NEAR(e.distance, 5.0f - c.gap, 1e-5);
            EXPECT_EQ(e.boundary_key, 0);
        }
    }
}

TEST(TransportEvents, EscapesDrawsAndCollisionsWithoutGeometry) {
    EmbreeSceneManager s;
    test::add_slab_media(s, {{2.0f}});
    test::add_slab(s, {50, 50, 0}, {51, 51, 1}, 0);  // off the rays' way
    s.build();
    const float3 o{0, 0, 0}, up{0, 0, 1};
    RNG rng;
    rng.seed(3, 4);
    const RNG start = rng;

    const TransportEvent none = next_transport_event(s, o, up, {}, 0, rng);
    EXPECT_EQ(none.kind, Kind::escape);
    EXPECT_EQ(none.distance, 1e16f);
    EXPECT_EQ(none.position.z, 0.0f);
    EXPECT_EQ(rng.state, start.state);  // an empty set draws nothing

    ActiveTurbidMedia overfull;
    overfull.count = 9;  // never collides, but still draws once
    EXPECT_EQ(next_transport_event(s, o, up, overfull, 0, rng).kind, Kind::escape);
    RNG one = start;
    one.step();
    EXPECT_EQ(rng.state, one.state);

    // Inside an unbounded medium every free path ends in a collision at
    // -log(1 - u1) / sigma, after two draws.
    ActiveTurbidMedia inside;
    inside.toggle(0, 7);
    rng = start;
    const TransportEvent hit = next_transport_event(s, o, up, inside, 0, rng);
    RNG draws = start;
    const float u1 = draws.next_float();
    draws.next_float();
    ASSERT_EQ(hit.kind, Kind::collision);
    EXPECT_EQ(hit.boundary_key, 7);
    EXPECT_EQ(hit.medium, 0);
    EXPECT_FLOAT_EQ(hit.distance, -std::log(1.0f - u1) / 1.0f);
    EXPECT_FLOAT_EQ(hit.position.z, hit.distance);
    EXPECT_EQ(rng.state, draws.state);
}

TEST(TransportEvents, InitMergesNewMediaIntoTheObservationSet) {
    EmbreeSceneManager s;
    test::add_slab_media(s, {{1.0f}, {1.0f}});
    const int32_t a = test::add_slab(s, {-1, -1, 0}, {1, 1, 1}, 0);
    const int32_t b = test::add_slab(s, {-1, -1, 0.5f}, {1, 1, 1.5f}, 1);
    s.build();
    const float3 p{0, 0, 0.75f}, up{0, 0, 1};

    ActiveTurbidMedia observation, out;
    observation.toggle(0, a);
    ASSERT_TRUE(init_active_turbid_media(s, p, up, out, &observation));
    EXPECT_EQ(out.count, 2);
    ASSERT_EQ(observation.count, 2);  // a kept once, b appended
    EXPECT_EQ(observation.instance_ids[1], b);

    ActiveTurbidMedia full, untouched;
    for (int k = 0; k < 8; ++k) full.toggle(0, 100 + k);
    untouched.toggle(1, 42);
    EXPECT_FALSE(init_active_turbid_media(s, p, up, untouched, &full));
    EXPECT_EQ(untouched.count, 1);
    EXPECT_EQ(untouched.instance_ids[0], 42);
}

// Leaves so dense (leaf area density 2**63) that a ray collides within 1e-19 m
// of the boundary it entered by, on no side of it a tracer can tell: the ray
// scattered there starts off the point by its rounding bound and finds its
// media there, so that one scattered back out leaves the medium (it stayed
// among the leaves, colliding again, on the CPU) and one scattered inward
// stays in it.
TEST(TransportEvents, ACollisionOnTheBoundaryItEnteredByLeavesThroughIt) {
    EmbreeSceneManager s;
    test::add_slab_media(s, {{0x1p63f}});
    const int32_t key = test::add_slab(s, {-1, -1, 1}, {1, 1, 2}, 0);
    s.build();
    const test::SceneTransport t(s);
    const float3 out[] = {{0, 0, 1}, normalized(float3{0.5f, 0.2f, 1}), normalized(float3{-1, 0.3f, 0.2f})};
    int k = 0;
    for (const float zenith : {0.0f, 30.0f, 70.0f}) {
        for (const float3& up : out) {
            SCOPED_TRACE(testing::Message() << "zenith " << zenith << ", out " << up.x << " " << up.y << " " << up.z);
            const float3 d = from_zenith(zenith);
            embree::EmbreeTurbidWalk w = t.walk(transport::kEventWalk, float3{0.1f, 0.2f, 2.0f} - 3.0f * d, d);
            RNG rng;
            rng.seed(static_cast<uint64_t>(k++), 3);
            const TransportEvent in = transport::next_transport_event(w, rng);
            ASSERT_EQ(in.kind, Kind::medium_boundary);
            ASSERT_TRUE(w.cross(in.medium, in.boundary_key, in.position));
            const TransportEvent hit = transport::next_transport_event(w, rng);
            ASSERT_EQ(hit.kind, Kind::collision);
            EXPECT_TRUE(hit.at_segment_end);
            for (const float3& next : {up, -1.0f * up}) {
                embree::EmbreeTurbidWalk scattered = w;
                scattered.direction = next;
                ASSERT_TRUE(scattered.leave_collision(hit.position, hit.at_segment_end));
                const TransportEvent after = transport::next_transport_event(scattered, rng);
                if (next.z > 0.0f) {  // out through the top: no media left, the boundary behind
                    EXPECT_EQ(scattered.active.count, 0);
                    EXPECT_NE(after.kind, Kind::collision);
                } else {  // inward: among the leaves again
                    EXPECT_EQ(scattered.active.count, 1);
                    EXPECT_EQ(after.kind, Kind::collision);
                    EXPECT_EQ(after.boundary_key, key);
                }
            }
        }
    }
}

}  // namespace
