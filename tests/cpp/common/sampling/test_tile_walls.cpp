// A walk through the tiles of a periodic scene crosses a wall as no surface:
// it goes on from the point where it crossed, exactly on the opposite wall,
// and its next ray starts behind that point, so that it meets a surface lying
// on the wall from either side; a camera ray enters the tile so too.

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "common/geometry/constants.h"
#include "common/geometry/surface_point.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/crossing_look_back.h"
#include "common/sampling/periodic_ray_entry.h"
#include "common/sampling/periodic_shadow_walk.h"
#include "common/sampling/periodic_tiling.h"
#include "common/sampling/ray_offset.h"

namespace {

using namespace tarn;

struct WallRow {
    const char* name;
    float3 p, d;
    float w, h;
    int axis;          // of the exit
    float3 wrapped;    // on the opposite wall
};

TEST(TileWalls, AWalkGoesOnFromTheOppositeWallExactly) {
    const float3 up_x = normalized(float3{1.0f, 0.0f, 0.2f});
    const float3 down_y = normalized(float3{0.3f, -1.0f, -0.5f});
    const float3 corner = normalized(float3{1.0f, 1.0f, 0.0f});
    const WallRow rows[] = {
        {"out by x", {0.5f, 0.25f, 0.1f}, up_x, 1.0f, 0.5f, 0, {0.0f, 0.25f, 0.2f}},
        {"out by y, back by x's size", {0.5f, 0.25f, 1.0f}, down_y, 1.0f, 0.5f, 1, {0.575f, 0.5f, 0.875f}},
        // Rounding left the point past the wall it heads out through: it leaves at once.
        {"just past the wall", {1.0f + 3e-7f, 0.25f, 0.1f}, up_x, 1.0f, 0.5f, 0, {0.0f, 0.25f, 0.1f}},
        // Both walls at once: x wins, and y is kept within the tile for its own wrap next.
        {"through the corner", {0.5f, 0.5f, 0.0f}, corner, 1.0f, 1.0f, 0, {0.0f, 1.0f, 0.0f}},
        // On a 20 km tile the wrapped coordinate is the wall's, not the exit's
        // rounded one, and the next ray starts behind the wall by more than
        // the coordinates' rounding (a fixed 1e-4 is below it at x = 20000).
        {"20 km tile", {12345.678f, 9000.0f, 50.0f}, up_x, 20000.0f, 20000.0f, 0, {0.0f, 9000.0f, 1580.8644f}},
        {"20 km tile, back onto x = 20 km", {7654.322f, 9000.0f, 50.0f}, normalized(float3{-1.0f, 0.0f, 0.2f}),
         20000.0f, 20000.0f, 0, {20000.0f, 9000.0f, 1580.8644f}},
        {"1 mm tile", {3e-4f, 7e-4f, 0.0f}, normalized(float3{-1.0f, 0.1f, 0.0f}), 1e-3f, 1e-3f, 0,
         {1e-3f, 7.3e-4f, 0.0f}},
    };
    for (const WallRow& r : rows) {
        SCOPED_TRACE(r.name);
        const TileExit exit = periodic_tile_exit(r.p, r.d, r.w, r.h);
        ASSERT_EQ(exit.axis, r.axis);
        float3 p = r.p;
        wrap_periodic_position(p, r.d, exit.axis, exit.t, r.w, r.h);
        // The crossed coordinate is the wall's exactly; the others follow the ray.
        EXPECT_EQ(r.axis == 0 ? p.x : p.y, r.axis == 0 ? r.wrapped.x : r.wrapped.y);
        EXPECT_NEAR(p.x, r.wrapped.x, 1e-6f * r.w);
        EXPECT_NEAR(p.y, r.wrapped.y, 1e-6f * r.h);
        EXPECT_NEAR(p.z, r.wrapped.z, 1e-6f * (r.w + std::fabs(r.wrapped.z)));
        EXPECT_TRUE(p.x >= 0.0f && p.x <= r.w && p.y >= 0.0f && p.y <= r.h);

        // The next ray starts behind the wall, so a query that ignores hits
        // nearer than kRayTMin sees a surface lying on the wall; that start
        // lies outside the tile, heading in, and leaves it by the far wall,
        // not by the one it came in by.
        float3 o = r.p;
        ASSERT_TRUE(wrap_through_tile(o, r.d, r.w, r.h));
        const float3 first_seen = o + kRayTMin * r.d;
        const float behind = r.axis == 0 ? (r.d.x > 0.0f ? -first_seen.x : first_seen.x - r.w)
                                         : (r.d.y > 0.0f ? -first_seen.y : first_seen.y - r.h);
        const float along = std::fabs(r.axis == 0 ? r.d.x : r.d.y);
        EXPECT_GT(behind, 0.5f * crossing_look_back(p) * along);
        const TileExit next = periodic_tile_exit(o, r.d, r.w, r.h);
        // (Through the corner it leaves by the other wall after the look-back, give or take its rounding.)
        EXPECT_GT(next.t, 1.5f * kRayTMin) << "left again through the wall it came in by";
    }
    // No exit for a point or a direction that is not a number.
    const float nan = std::nanf("");
    EXPECT_EQ(periodic_tile_exit({nan, 0.5f, 0.0f}, up_x, 1.0f, 1.0f).axis, -1);
    EXPECT_EQ(periodic_tile_exit({0.5f, 0.5f, 0.0f}, {nan, 0.0f, 0.0f}, 1.0f, 1.0f).axis, -1);
}

// A ground lying up to the walls, lifted where its height rounds to 8 ulps of
// a millimetre: a photon the wall meets right at the ground's height, which the
// copy it leaves misses just beyond its wall, meets the ground in the next
// copy, not just behind that copy's wall, where it has none (the height of
// the wall point rounded the other way dropped 0.6 % of the sun's photons on
// a 1 cm tile 100 m up); and a ray that leaves the ground toward the sun just
// before the wall does not meet the ground again in the next copy.
TEST(TileWalls, AGroundReachedAtTheWallIsMetOnceInOneCopy) {
    const float w = 0.01f, h = 0.0075f, ground = 100.0f;
    const float s = std::sin(1.2217305f), c = std::cos(1.2217305f);  // 70 degrees from the zenith
    const float3 down{-s, 0.0f, -c}, up{s, 0.0f, c};
    // Where a ray from o along d crosses the ground's height, in double.
    const auto crossing_x = [&](const float3& o, const float3& d) {
        return double(o.x) + (double(ground) - double(o.z)) / double(d.z) * double(d.x);
    };
    int seam = 0, fell = 0;
    for (int i = 0; i <= 4000; ++i) {
        // Starts whose rays reach the ground within 2e-4 of the wall x = 0.
        float3 o{0.0086f + 2e-4f * float(i) / 4000.0f, 0.003f, ground + 0.0032f};
        if (crossing_x(o, down) >= 0.0) continue;  // the first copy meets it
        ++seam;
        ASSERT_TRUE(wrap_through_tile(o, down, w, h));
        if (crossing_x(o, down) > double(w)) ++fell;
    }
    EXPECT_GT(seam, 100);
    EXPECT_EQ(fell, 0) << "photons of " << seam << " fell through the seam";
    int met = 0;
    for (int i = 0; i < 4000; ++i) {
        const float3 point{w - 1e-5f * float(i + 1) / 4000.0f, 0.003f, ground};
        const float3 n{0.0f, 0.0f, 1.0f};
        float3 o = offset_ray_origin(point, surface_error({w, h, ground}, n), n, up);
        ASSERT_TRUE(wrap_through_tile(o, up, w, h));
        if ((double(ground) - double(o.z)) / double(up.z) >= double(kRayTMin)) ++met;
    }
    EXPECT_EQ(met, 0) << "rays met their own ground across the wall";
}

// A walk restarts on its own line moved by the tile: where it meets the
// ground's height does not move with the rounding of the wall point's height,
// a float of which is 2 % of a 1 mm tile 100 m up under a sun 70 degrees from
// the zenith (moving it against the climb at every wrap left 17 % too little
// lit ground beside a wall 0.25 mm high).
TEST(TileWalls, AWrapKeepsTheRayOnItsLine) {
    const float w = 1e-3f, h = 7.5e-4f, ground = 100.0f;
    const float s = std::sin(1.2217305f), c = std::cos(1.2217305f);
    for (const float3 d : {float3{-s, 0.0f, -c}, float3{s, 0.0f, -c}, normalized(float3{-s, 0.3f, -c})}) {
        double worst = 0.0;
        for (int i = 0; i < 200; ++i) {
            const float3 start{w * float(i) / 200.0f, 0.5f * h, ground + 3e-4f};
            float3 o = start;
            const TileExit exit = periodic_tile_exit(o, d, w, h);
            ASSERT_TRUE(wrap_through_tile(o, d, w, h));
            // Where each ray crosses the ground's height, in double, the first moved by the tile it left.
            const auto at = [&](const float3& p) {
                const double t = (double(ground) - double(p.z)) / double(d.z);
                return std::array<double, 2>{double(p.x) + t * double(d.x), double(p.y) + t * double(d.y)};
            };
            std::array<double, 2> want = at(start);
            if (exit.axis == 0) want[0] += d.x > 0.0f ? -double(w) : double(w);
            else want[1] += d.y > 0.0f ? -double(h) : double(h);
            const std::array<double, 2> got = at(o);
            worst = std::fmax(worst, std::fmax(std::fabs(got[0] - want[0]), std::fabs(got[1] - want[1])));
        }
        EXPECT_LT(worst, 1e-4 * double(w)) << "the wrap moved where the ray meets the ground";
    }
}

// A ray toward the sun walks the copies of a 1 mm tile 100 m up on its own
// line too: each copy's query starts on the ray moved by the tiles it crossed
// (restarting at the wall point, whose height a float of 100 m rounded against
// the climb at every wrap, moved where it crosses a height by 2 % of the tile
// per copy under a sun 70 degrees from the zenith), `travelled` along it. The
// same rule carries the microwave legs.
TEST(TileWalls, ASunRayWalksTheCopiesOnItsLine) {
    RepetitionSettings tiles;
    tiles.num_repetitions = 20;
    tiles.scene_x_size = 1e-3f;
    tiles.scene_y_size = 7.5e-4f;
    const float ground = 100.0f, s = std::sin(1.2217305f), c = std::cos(1.2217305f);
    for (const float3 d : {float3{s, 0.0f, c}, normalized(float3{-s, 0.4f, c})}) {
        const float3 start{3e-4f, 2e-4f, ground + 1e-5f};
        // Where a ray from p crosses height z, in double.
        const auto at = [&](const float3& p, double z) {
            const double t = (z - double(p.z)) / double(d.z);
            return std::array<double, 3>{double(p.x) + t * double(d.x), double(p.y) + t * double(d.y), t};
        };
        int copies = 0;
        double worst = 0.0, worst_travelled = 0.0;
        const auto blocked = [&](const float3& o, float, float, float travelled) {
            // 4 mm above the ground, past every restart: against the ray from the start, moved by whole tiles.
            const double z = double(ground) + 4e-3;
            const std::array<double, 3> got = at(o, z), want = at(start, z);
            const double dx = want[0] - got[0], dy = want[1] - got[1];
            const double w = double(tiles.scene_x_size), h = double(tiles.scene_y_size);
            worst = std::fmax(worst, std::fmax(std::fabs(dx - std::round(dx / w) * w),
                                               std::fabs(dy - std::round(dy / h) * h)));
            worst_travelled = std::fmax(worst_travelled, std::fabs(double(travelled) + got[2] - want[2]));
            ++copies;
            return false;
        };
        EXPECT_FALSE(periodic_shadow_walk_beyond(tiles, ground, ground + 1.0f, d, start, blocked));
        EXPECT_EQ(copies, 20);
        EXPECT_LT(worst, 1e-3 * double(tiles.scene_x_size)) << "the walk left the ray's line";
        // Its distance from the start is the point's own, within the rounding of its height.
        EXPECT_LT(worst_travelled, 1e-5 * double(ground));
    }
}

// A walk that goes on from each wall point (the turbid walk) strays from the
// ray's line by no more than the point's rounding where its look-back climbs
// past that rounding: a sun ray 60 degrees from the zenith through 2 m tiles
// 10 km up lost two floats (2 mm) of height at each wall, and crossed more
// leaves. A grazing ray still loses two floats a wall, so that a ground it
// reaches at a wall is met.
TEST(TileWalls, AWallPointKeepsTheRayLineWhereTheLookBackCoversItsRounding) {
    const float w = 2.0f, h = 2.0f;
    for (const float zenith : {1.0471976f, 1.5552816f}) {  // 60 degrees, and 89.1 (d.z < 1/32)
        const float3 d{std::sin(zenith), 0.0f, std::cos(zenith)};
        float3 p{0.3f, 1.0f, 10000.0f};
        double x = p.x, z = p.z;  // the exact ray, unwrapped
        for (int wall = 0; wall < 20; ++wall) {
            const TileExit exit = periodic_tile_exit(p, d, w, h);
            ASSERT_EQ(exit.axis, 0);
            x += (double(w) - double(p.x));
            wrap_periodic_position(p, d, exit.axis, exit.t, w, h);
        }
        z += (x - 0.3) * double(d.z) / double(d.x);
        const double ulp = 9.765625e-4;  // a float at 10 km
        if (d.z > 1.0f / 32.0f) EXPECT_NEAR(double(p.z), z, 20 * 0.6 * ulp) << "the walk drifted off the ray's line";
        else EXPECT_LT(double(p.z), z) << "a grazing ray's wall point lies under its climb";
    }
}

// A camera ray from far above enters the base tile through the wall it
// crosses, starting behind it as after a wrap: at that wall, not 1 mm inside
// (a tenth of a 1 cm tile).
TEST(TileWalls, ACameraRayEntersThroughTheWallItCrosses) {
    struct Row {
        const char* name;
        float w, h;
        float3 d;
        float3 wall_point;  // where the ray crosses the wall it enters by
        bool through_x;
        float before;  // how far before that point the camera ray starts
    };
    const Row rows[] = {
        {"1 cm tile, through x", 0.01f, 0.01f, normalized(float3{1.0f, 0.3f, -0.2f}), {0.0f, 0.0045f, 0.002f}, true,
         0.3f},
        {"1 cm tile, through y", 0.01f, 0.01f, normalized(float3{0.1f, -1.0f, -0.1f}), {0.0085f, 0.01f, 0.002f},
         false, 0.3f},
        {"through the later of two walls", 2.0f, 1.0f, normalized(float3{1.0f, 0.2f, -0.1f}), {0.0f, 0.4f, 1.0f},
         true, 3.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The scene's top lies half a tile past the wall along the ray, so no
        // whole tile is shifted.
        const float across = r.through_x ? r.d.x : r.d.y;
        const float top = r.wall_point.z - 0.5f * (r.through_x ? r.w : r.h) * std::fabs(r.d.z / across);
        float3 o = r.wall_point - r.before * r.d;
        enter_periodic_tile(o, r.d, r.w, r.h, top);
        // The entered ray meets the wall past kRayTMin, where the camera ray crosses it.
        const float wall = r.through_x ? r.wall_point.x : r.wall_point.y;
        const float to_wall = (wall - (r.through_x ? o.x : o.y)) / across;
        EXPECT_GT(to_wall, kRayTMin);
        const float3 crossing = o + to_wall * r.d;
        EXPECT_NEAR(crossing.x, r.wall_point.x, 1e-6f * r.w);
        EXPECT_NEAR(crossing.y, r.wall_point.y, 1e-6f * r.h);
        EXPECT_NEAR(crossing.z, r.wall_point.z, 1e-6f * r.w);
    }
}

// Orthographic camera rays 80 degrees from the nadir over a 1 cm by 0.75 cm
// tile whose ground lies at the scene's top, 100 m up (the geometry table's
// camera, 7 mm above it): the entry rounds its wall point's height by a float
// of 100 m, 5.7 times as far across, and a ray whose crossing of the top
// landed past the tile's far edge met nothing in the tile (0.26 % of the
// four-component samples of such a view; 7 to 9 % of these rays, whose
// crossings lie within 2e-4 of an edge). Every entered ray crosses the top
// within the tile, its crossing that of the camera ray within a hundredth of
// the tile.
TEST(TileWalls, AGrazingCameraRayCrossesTheTopWithinTheTile) {
    const float w = 0.01f, h = 0.0075f, top = 100.0f;
    const float s = 0.98480773f, c = 0.17364818f;  // sine and cosine of 80 degrees
    struct Row {
        const char* name;
        float3 camera, d;
    };
    const Row rows[] = {{"along -x", {0.03335641f, 0.00375f, 100.007f}, normalized(float3{-s, 0.0f, -c})},
                        {"along -y", {0.005f, 0.03210641f, 100.007f}, normalized(float3{0.0f, -s, -c})},
                        {"along +x", {-0.02335641f, 0.00375f, 100.007f}, normalized(float3{s, 0.0f, -c})}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const bool along_x = r.d.x != 0.0f;
        const double size = along_x ? w : h, reach = (double(top) - r.camera.z) / r.d.z;
        const double middle = along_x ? r.camera.x + reach * r.d.x : r.camera.y + reach * r.d.y;
        const double edge = std::floor(middle / size + 0.5) * size - middle;  // the nearest edge, from the middle ray's
        int outside = 0;
        for (int i = 0; i < 4000; ++i) {
            const auto near = static_cast<float>(edge + 2e-4 * (double(i) / 2000.0 - 1.0));
            const float across = (float(i % 97) / 97.0f - 0.5f) * (along_x ? h : w);
            float3 o = r.camera + (along_x ? float3{near, across, 0.0f} : float3{across, near, 0.0f});
            const float3 camera = o;
            enter_periodic_tile(o, r.d, w, h, top);
            const double t = (double(top) - o.z) / r.d.z, t0 = (double(top) - camera.z) / r.d.z;
            const double x = o.x + t * r.d.x, y = o.y + t * r.d.y;
            if (!(x >= 0.0 && x <= w && y >= 0.0 && y <= h)) ++outside;
            const double x0 = camera.x + t0 * r.d.x, y0 = camera.y + t0 * r.d.y;
            const double dx = std::remainder(x - x0, double(w)), dy = std::remainder(y - y0, double(h));
            EXPECT_LT(std::hypot(dx, dy), 1e-2 * w) << "ray " << i;
        }
        EXPECT_EQ(outside, 0) << "camera rays of 4000 crossed the top outside the tile";
    }
}

}  // namespace
