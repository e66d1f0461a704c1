#include "embree/integrators/photons/forward_photon_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../../scene_test_fixtures.h"
#include "common/geometry/constants.h"
#include "common/illumination/sky_radiance.h"
#include "common/transport/fixed_band_photon.h"
#include "embree/embree_scene_manager.h"

namespace {

using namespace tarn;
using embree::EmbreeSceneManager;
using embree::ForwardPhoton;
using embree::forward_photon_stream;
using embree::forward_source_area_per_photon;
using embree::sample_forward_photon_source;

constexpr float kE[2] = {2.0f, 5.0f};   // solar irradiance per band, at offset 0
constexpr float kL[2] = {0.3f, 0.7f};   // uniform sky radiance per band, at offset 2
constexpr float kTileX = 10.0f, kTileY = 7.0f, kPlane = 2.0f;

float3 sun_at(float zenith_deg, float azimuth_deg) {
    const float t = zenith_deg * kPi / 180.0f, p = azimuth_deg * kPi / 180.0f;
    return {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
}

void light(EmbreeSceneManager& s, float3 sun, bool sky) {
    s.set_num_bands(2);
    s.upload_spectral_params({kE[0], kE[1], kL[0], kL[1]});
    s.set_emitter(0, sun, 0);
    if (sky) s.set_sky(2);
}

void make_periodic(EmbreeSceneManager& s) {
    s.set_repetitive(3, kTileX, kTileY);
    s.set_measurement_plane(kPlane);
}

void make_bounded(EmbreeSceneManager& s, float3 lo, float3 hi) {
    s.add_material(MaterialType::Lambertian, -1, EnergyPolicy::Reject, kNoSurfaceModelId);
    s.add_instance(test::add_box_mesh(s, lo, hi, 0), 0, 0, 0, 1);
    s.build();
}

// The face a ray from `p` along `w` enters the box [lo, hi] by: its axis
// (0 x, 1 y, 2 z; -1 when the ray misses the box), whether it is the high
// face, and the distance to it along the ray.
struct BoxEntry {
    int axis = -1;
    bool high = false;
    double t = 0.0;
};

BoxEntry box_entry(const float3& p, const float3& w, const float3& lo, const float3& hi) {
    const double o[3] = {p.x, p.y, p.z}, d[3] = {w.x, w.y, w.z};
    const double a[3] = {lo.x, lo.y, lo.z}, b[3] = {hi.x, hi.y, hi.z};
    BoxEntry e;
    double near = -1e300, far = 1e300;
    for (int k = 0; k < 3; ++k) {
        if (d[k] == 0.0) {
            if (o[k] < a[k] || o[k] > b[k]) return {};
            continue;
        }
        const double t0 = (a[k] - o[k]) / d[k], t1 = (b[k] - o[k]) / d[k];
        const double in = std::min(t0, t1), out = std::max(t0, t1);
        if (in > near) {
            near = in;
            e = {k, d[k] < 0.0, in};
        }
        far = std::min(far, out);
    }
    return near <= far ? e : BoxEntry{};
}

struct Injected {
    double power[2] = {0.0, 0.0};  // sum of weight times power per band
    int sun = 0, sky = 0;
};

// The entry areas the GPU budgets use, of the scene the CPU source reads.
transport::ForwardEntryAreas entry_areas(const EmbreeSceneManager& s, float extent_x, float extent_y,
                                         float prob_sun) {
    return transport::forward_entry_areas(embree::forward_source_view(s), extent_x, extent_y, prob_sun);
}

Injected inject(const EmbreeSceneManager& s, int n, float extent_x, float extent_y, double area_per_photon,
                float prob_sun) {
    Injected total;
    ForwardPhoton photon;
    for (int i = 0; i < n; ++i) {
        RNG rng;
        if (!sample_forward_photon_source(s, i, 2, rng, photon, extent_x, extent_y, area_per_photon, prob_sun)) continue;
        ++(photon.from_sun ? total.sun : total.sky);
        for (int b = 0; b < 2; ++b) total.power[b] += photon.weights[b] * photon.power;
    }
    return total;
}

TEST(ForwardPhotonSource, SeedsOneStreamPerPhotonAndDrawsPerCase) {
    const RNG first = forward_photon_stream(0);
    EXPECT_EQ(first.state, 10809746193359134801ull);
    EXPECT_EQ(first.inc, 3u);
    EXPECT_EQ(forward_photon_stream(1).inc, 15841u);

    struct Case {
        bool sky, periodic;
        float prob_sun;
        int draws;  // after seeding
    };
    const Case cases[] = {
        {false, true, 1.0f, 2},  // sun, periodic
        {false, false, 1.0f, 3},  // sun, bounded
        {true, true, 1.0f, 3},   // choice + sun, periodic
        {true, false, 1.0f, 4},  // choice + sun, bounded
        {true, true, 0.0f, 5},   // choice + sky, periodic
        {true, false, 0.0f, 6},  // choice + sky, bounded
    };
    for (const Case& c : cases) {
        EmbreeSceneManager s;
        light(s, sun_at(30.0f, 45.0f), c.sky);
        if (c.periodic) {
            make_periodic(s);
        } else {
            make_bounded(s, {0, 0, 0}, {2, 3, 1});
        }
        for (int64_t i = 0; i < 16; ++i) {
            RNG rng, reference = forward_photon_stream(i);
            ForwardPhoton photon;
            const bool emitted = sample_forward_photon_source(s, i, 2, rng, photon, kTileX, kTileY, 1.0, c.prob_sun);
            for (int k = 0; k < c.draws; ++k) reference.step();
            EXPECT_EQ(rng.state, reference.state) << c.sky << c.periodic << c.prob_sun << " photon " << i;
            EXPECT_EQ(rng.inc, 15838u * static_cast<uint64_t>(i) + 3u);
            if (emitted) {
                EXPECT_EQ(photon.from_sun, c.prob_sun > 0.5f);
            }
            EXPECT_EQ(photon.periodic, c.periodic);
        }
    }

    // No bands, or no light at all: nothing is emitted, the stream untouched.
    EmbreeSceneManager dark;
    make_periodic(dark);
    RNG rng;
    rng.seed(1, 2);
    const RNG before = rng;
    ForwardPhoton photon;
    EXPECT_FALSE(sample_forward_photon_source(dark, 0, 0, rng, photon, kTileX, kTileY, 1.0, 1.0f));
    EXPECT_EQ(rng.state, before.state);
    EXPECT_FALSE(sample_forward_photon_source(dark, 0, 1, rng, photon, kTileX, kTileY, 1.0, 1.0f));
}

// Periodic tile of area A under a sun at 30 degrees: without a sky every
// photon is a sun photon carrying its full share, whatever prob_sun; with a
// uniform sky the mixture still injects A (E cos + pi L) on average.
TEST(ForwardPhotonSource, PowerIsSharedByTheProbabilityOfTheSourceChosen) {
    const float3 sun = sun_at(30.0f, 10.0f);
    const double area = double(kTileX) * kTileY;
    const int n = 40000;
    const double a = area / n;
    for (const float prob_sun : {0.0f, 0.5f, 1.0f}) {
        EmbreeSceneManager s;
        light(s, sun, false);
        make_periodic(s);
        const Injected t = inject(s, n, kTileX, kTileY, a, prob_sun);
        EXPECT_EQ(t.sun, n) << prob_sun;
        for (int b = 0; b < 2; ++b) EXPECT_NEAR(t.power[b] / (area * kE[b] * sun.z), 1.0, 1e-6) << prob_sun;
    }

    EmbreeSceneManager s;
    light(s, sun, true);
    make_periodic(s);
    const double p = 0.3;
    const Injected t = inject(s, n, kTileX, kTileY, a, static_cast<float>(p));
    EXPECT_NEAR(t.sun / double(n), p, 4.0 * std::sqrt(p * (1 - p) / n));
    for (int b = 0; b < 2; ++b) {
        const double x_sun = a * kE[b] * sun.z / p, x_sky = a * kPiDouble * kL[b] / (1 - p);
        const double mean = a * (kE[b] * sun.z + kPiDouble * kL[b]);
        const double sd = std::sqrt(n * (p * x_sun * x_sun + (1 - p) * x_sky * x_sky - mean * mean));
        EXPECT_NEAR(t.power[b], n * mean, 4.0 * sd) << b;
    }
}

// Light travelling along d comes from -d: the tabulated sky (here brighter
// with azimuth and zenith, so a mirrored look-up differs) is read there.
TEST(ForwardPhotonSource, PeriodicSkyPhotonsCarryTheRadianceOfTheirSourceDirection) {
    std::vector<float> params{1.0f};
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < 32; ++col) params.push_back(1.0f + col + 0.25f * row);
    EmbreeSceneManager s;
    s.set_num_bands(1);
    s.upload_spectral_params(params);
    s.set_emitter(0, sun_at(20.0f, 0.0f), 0);
    s.set_directional_sky(1);
    make_periodic(s);
    ForwardPhoton photon;
    int checked = 0;
    for (int i = 0; i < 2000; ++i) {
        RNG rng;
        if (!sample_forward_photon_source(s, i, 1, rng, photon, kTileX, kTileY, 1.0, 0.0f)) continue;
        ASSERT_FALSE(photon.from_sun);
        ASSERT_LT(photon.direction.z, 0.0f);
        const float3 from{-photon.direction.x, -photon.direction.y, -photon.direction.z};
        const double expected =
            kPiDouble * illumination::directional_sky_radiance(params.data(), params.size(), 1, from, 0);
        ASSERT_NEAR(photon.weights[0], expected, 1e-6 * expected) << "photon " << i;
        ++checked;
    }
    EXPECT_GT(checked, 1900);
}

// Bounded box 2 x 3 x 1 under a uniform sky: through the top it receives
// pi L per unit area, through a side only the half of the sky above the
// horizon, pi L / 2; photons from below the horizon carry nothing.
TEST(ForwardPhotonSource, BoundedSkyPhotonsFromBelowTheHorizonCarryNoPower) {
    EmbreeSceneManager s;
    light(s, sun_at(30.0f, 0.0f), true);
    make_bounded(s, {0, 0, 0}, {2, 3, 1});
    const int n = 40000;
    const double top = 6.0, sides = 2 * 3.0 + 2 * 2.0, all = top + sides;
    ForwardPhoton photon;
    int upward = 0;
    for (int i = 0; i < n; ++i) {
        RNG rng;
        if (sample_forward_photon_source(s, i, 2, rng, photon, 1.0f, 1.0f, top / n, 0.0f))
            upward += photon.direction.z >= 0.0f;
    }
    EXPECT_EQ(upward, 0);
    const Injected t = inject(s, n, 1.0f, 1.0f, forward_source_area_per_photon(s, 1.0f, 1.0f, n), 0.0f);
    const double q = (top + sides / 2) / all;  // share of photons that carry power
    EXPECT_NEAR(entry_areas(s, 1.0f, 1.0f, 0.0f).sky, top + sides / 2, 1e-9);
    for (int b = 0; b < 2; ++b) {
        const double per_photon = kPiDouble * kL[b] * all / n;
        EXPECT_NEAR(t.power[b], kPiDouble * kL[b] * (top + sides / 2), 4.0 * per_photon * std::sqrt(n * q * (1 - q))) << b;
    }
}

// A sun at or below the horizon emits no sun photons, but the sky still
// shines with its full power. (A zero direction is refused by set_emitter.)
TEST(ForwardPhotonSource, HorizonGuardStopsSunPhotonsOnly) {
    const float3 suns[] = {{0.99998750f, 0.0f, 0.005f}, {0.8660254f, 0.0f, -0.5f}};
    const int n = 20000;
    const double area = double(kTileX) * kTileY;
    for (const float3& sun : suns) {
        EmbreeSceneManager s;
        light(s, sun, true);
        make_periodic(s);
        const Injected t = inject(s, n, kTileX, kTileY, area / n, 0.5f);
        EXPECT_EQ(t.sun, 0) << sun.z;
        EXPECT_EQ(entry_areas(s, kTileX, kTileY, 0.5f).sun, 0.0) << sun.z;
        EXPECT_DOUBLE_EQ(entry_areas(s, kTileX, kTileY, 0.5f).sky, area) << sun.z;
        EXPECT_NEAR(t.sky / double(n), 0.5, 4.0 * std::sqrt(0.25 / n)) << sun.z;
        for (int b = 0; b < 2; ++b) {
            const double per_photon = kPiDouble * kL[b] * area / n / 0.5;
            EXPECT_NEAR(t.power[b], kPiDouble * kL[b] * area, 4.0 * per_photon * std::sqrt(n * 0.25)) << sun.z;
        }
    }
}

// Oblique photons start inside the tile, at the periodic image of the point
// where their path crosses the measurement height at the sampled position.
TEST(ForwardPhotonSource, PeriodicStartsAreWrappedIntoTheTile) {
    struct Case {
        float zenith, azimuth, prob_sun;
    };
    const Case cases[] = {{60.0f, 200.0f, 1.0f}, {85.0f, 20.0f, 1.0f}, {30.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        EmbreeSceneManager s;
        light(s, sun_at(c.zenith, c.azimuth), c.prob_sun < 1.0f);
        make_periodic(s);
        ForwardPhoton photon;
        for (int i = 0; i < 2000; ++i) {
            RNG rng;
            if (!sample_forward_photon_source(s, i, 2, rng, photon, kTileX, kTileY, 1.0, c.prob_sun)) continue;
            const float3 p = photon.position, d = photon.direction;
            ASSERT_GE(p.x, 0.0f);
            ASSERT_LT(p.x, kTileX);
            ASSERT_GE(p.y, 0.0f);
            ASSERT_LT(p.y, kTileY);
            // Just above the plane: a thousandth of the tile at most.
            ASSERT_GT(p.z, kPlane);
            ASSERT_LE(p.z - kPlane, 1e-3f * kTileY);
            RNG draws = forward_photon_stream(i);
            float u[5];
            for (float& v : u) v = draws.next_float();
            // Sun: (a, b) are the first two draws; sky: q3, q4 after the choice.
            const float ax = photon.from_sun ? u[0] : u[3], ay = photon.from_sun ? u[1] : u[4];
            const double t = (p.z - kPlane) / -d.z;
            double dx = p.x + t * d.x - kTileX * ax, dy = p.y + t * d.y - kTileY * ay;
            dx -= kTileX * std::round(dx / kTileX);
            dy -= kTileY * std::round(dy / kTileY);
            const double tol = 1e-4 * (10.0 + t);
            ASSERT_NEAR(dx, 0.0, tol) << c.zenith << " photon " << i;
            ASSERT_NEAR(dy, 0.0, tol) << c.zenith << " photon " << i;
        }
    }
}

// In a bounded scene the photons share the box's footprint, so the box
// receives E (|dz| A_top + |dx| A_x + |dy| A_y) whatever extent the grid has.
TEST(ForwardPhotonSource, BoundedSunPowerFollowsTheBoxNotTheGrid) {
    const float3 sun = sun_at(50.0f, 130.0f);  // toward -x and +y
    struct Box {
        float3 lo, hi;
    };
    const Box boxes[] = {{{1, -1, 0}, {3, 2, 1.5f}}, {{1, -1, 0.5f}, {3, 2, 0.5f}}};
    const int n = 5000;
    for (const Box& box : boxes) {
        EmbreeSceneManager s;
        light(s, sun, false);
        make_bounded(s, box.lo, box.hi);
        const double ex = box.hi.x - box.lo.x, ey = box.hi.y - box.lo.y, ez = box.hi.z - box.lo.z;
        const double projected = sun.z * ex * ey + std::fabs(sun.x) * ey * ez + std::fabs(sun.y) * ex * ez;
        for (const float extent : {1.0f, 40.0f}) {
            const double a = forward_source_area_per_photon(s, extent, 0.5f * extent, n);
            EXPECT_NEAR(a, ex * ey / n, 1e-12);
            const Injected t = inject(s, n, extent, 0.5f * extent, a, 1.0f);
            EXPECT_NEAR(entry_areas(s, extent, 0.5f * extent, 1.0f).sun, projected, 1e-6 * projected);
            for (int b = 0; b < 2; ++b) EXPECT_NEAR(t.power[b] / (kE[b] * projected), 1.0, 1e-5) << ez << " " << extent;
        }
        // Sun photons enter through the top and the faces turned toward the sun.
        ForwardPhoton photon;
        for (int i = 0; i < 200; ++i) {
            RNG rng;
            ASSERT_TRUE(sample_forward_photon_source(s, i, 2, rng, photon, 1.0f, 1.0f, 1.0, 1.0f));
            const BoxEntry e = box_entry(photon.position, photon.direction, box.lo, box.hi);
            EXPECT_TRUE((e.axis == 2 && e.high) || (e.axis == 0 && !e.high) || (e.axis == 1 && e.high)) << i;
        }
    }
    EmbreeSceneManager periodic;
    make_periodic(periodic);
    EXPECT_DOUBLE_EQ(forward_source_area_per_photon(periodic, kTileX, kTileY, 100), 0.7);
}

// A bounded scene's photon starts just outside the face it enters by, on the
// line through the face point it was sampled at: its path crosses the face
// there, so that every oblique beam lights the whole face.
TEST(ForwardPhotonSource, BoundedPhotonsCrossTheirFaceAtTheSampledPoint) {
    const float3 lo{1, -1, 0}, hi{3, 2, 1.5f};
    struct Case {
        float3 sun;
        bool sky;
        float prob_sun;
    };
    const Case cases[] = {{sun_at(0.0f, 0.0f), false, 1.0f},
                          {sun_at(80.0f, 130.0f), false, 1.0f},
                          {sun_at(60.0f, -40.0f), false, 1.0f},
                          {sun_at(30.0f, 0.0f), true, 0.0f}};
    for (const Case& c : cases) {
        EmbreeSceneManager s;
        light(s, c.sun, c.sky);
        make_bounded(s, lo, hi);
        ForwardPhoton photon;
        int sides = 0;
        for (int i = 0; i < 3000; ++i) {
            RNG rng;
            if (!sample_forward_photon_source(s, i, 2, rng, photon, 1.0f, 1.0f, 1.0, c.prob_sun)) continue;
            const float p[3] = {photon.position.x, photon.position.y, photon.position.z};
            const float w[3] = {photon.direction.x, photon.direction.y, photon.direction.z};
            const float box_lo[3] = {lo.x, lo.y, lo.z}, box_hi[3] = {hi.x, hi.y, hi.z};
            // The face its path enters the box by, a thousandth of the box at
            // most from its start.
            const BoxEntry entry = box_entry(photon.position, photon.direction, lo, hi);
            const int axis = entry.axis;
            ASSERT_GE(axis, 0) << "photon " << i;
            const float face = entry.high ? box_hi[axis] : box_lo[axis];
            const double t = entry.t;
            ASSERT_GT(t * std::fabs(w[axis]), 0.0) << "photon " << i;
            ASSERT_LE(t * std::fabs(w[axis]), 3e-3) << "photon " << i;
            double at[3];
            for (int k = 0; k < 3; ++k) at[k] = p[k] + t * w[k];
            // The sampled point, from the draws: the sun's (a, b) are the first
            // two, the sky's (q3, q4) the fourth and fifth after the choice.
            RNG draws = forward_photon_stream(i);
            float u[5];
            for (float& v : u) v = draws.next_float();
            const float first = c.sky ? u[4] : u[1], second = c.sky ? u[3] : u[0];
            double expected[3];
            expected[axis] = face;
            if (axis == 2) {
                expected[0] = lo.x + (hi.x - lo.x) * first;
                expected[1] = lo.y + (hi.y - lo.y) * second;
            } else {
                const int across = 1 - axis;  // an x face samples y, a y face x
                expected[across] = box_lo[across] + (box_hi[across] - box_lo[across]) * first;
                expected[2] = lo.z + (hi.z - lo.z) * second;
                ++sides;
            }
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(at[k], expected[k], 1e-4 * (1.0 + t)) << "photon " << i << " axis " << k;
        }
        if (c.sun.z < 0.9f) EXPECT_GT(sides, 100);
    }
}

// Photons start by the scene's size and position. Over tiles from 1 mm to
// 20 km wide, at the origin and 10 km up, a periodic photon of a sun 70
// degrees from the zenith starts above the plane, farther from it along its
// path than a query's minimum distance (so that the first ray meets a surface
// lying on the plane), and reaches it within one tile of its start: a fixed
// height carried it across hundreds of a small tile's walls, past the tile
// count. A bounded box at projected map coordinates gets its photons from
// outside its faces, where a fixed distance rounds onto them.
TEST(ForwardPhotonSource, StartsFollowTheSceneAtEveryScale) {
    const float3 sun = sun_at(70.0f, 30.0f);
    struct Periodic {
        float tile, plane;
    };
    for (const Periodic c : {Periodic{1e-3f, 0.0f}, Periodic{1e-3f, 100.0f}, Periodic{1e-2f, -100.0f},
                             Periodic{1.0f, 1e4f}, Periodic{2e4f, 0.0f}, Periodic{2e4f, 1e4f}}) {
        EmbreeSceneManager s;
        light(s, sun, false);
        s.set_repetitive(3, c.tile, 1.5f * c.tile);
        s.set_measurement_plane(c.plane);
        ForwardPhoton photon;
        for (int i = 0; i < 100; ++i) {
            RNG rng;
            ASSERT_TRUE(sample_forward_photon_source(s, i, 2, rng, photon, c.tile, c.tile, 1.0, 1.0f));
            const float3 p = photon.position, d = photon.direction;
            const double t = (static_cast<double>(p.z) - c.plane) / -d.z;
            SCOPED_TRACE(testing::Message() << "tile " << c.tile << ", plane " << c.plane << ", photon " << i);
            ASSERT_GT(t, 2.0 * kRayTMin);
            ASSERT_LE(t * std::hypot(d.x, d.y), c.tile);
        }
    }
    EmbreeSceneManager s;
    light(s, sun_at(60.0f, 235.0f), false);
    make_bounded(s, {5e5f, 5e6f, 100.0f}, {5e5f + 1000.0f, 5e6f + 800.0f, 600.0f});
    const embree::SceneBounds& box = s.bounds();
    const float3 lo{box.min_x, box.min_y, box.min_z}, hi{box.max_x, box.max_y, box.max_z};
    ForwardPhoton photon;
    int sides = 0;
    for (int i = 0; i < 300; ++i) {
        RNG rng;
        ASSERT_TRUE(sample_forward_photon_source(s, i, 2, rng, photon, 1.0f, 1.0f, 1.0, 1.0f));
        const BoxEntry e = box_entry(photon.position, photon.direction, lo, hi);
        ASSERT_GE(e.axis, 0) << "photon " << i;
        ASSERT_GT(e.t, 0.0) << "photon " << i;
        sides += e.axis < 2;
    }
    EXPECT_GT(sides, 100);
}

// A device photon (weights held in the photon) started over the scene's view
// gets the CPU photon's start bit for bit, and leaves its stream at the same
// draw, so that both trace the same path.
TEST(ForwardPhotonSource, FixedBandPhotonOverTheViewStartsAsTheCpuPhoton) {
    struct Case {
        bool periodic, sky;
        float prob_sun;
    };
    const Case cases[] = {{true, false, 1.0f}, {true, true, 0.4f}, {false, false, 1.0f}, {false, true, 0.4f}};
    for (const Case& c : cases) {
        EmbreeSceneManager s;
        light(s, sun_at(30.0f, 120.0f), c.sky);
        if (c.periodic) make_periodic(s);
        else make_bounded(s, {1, -1, 0}, {3, 2, 1.5f});
        const transport::ForwardSourceView view = embree::forward_source_view(s);
        ForwardPhoton cpu;
        for (int i = 0; i < 300; ++i) {
            RNG cpu_rng, device_rng;
            transport::FixedBandPhoton<4> device;
            const bool a = sample_forward_photon_source(s, i, 2, cpu_rng, cpu, kTileX, kTileY, 0.25, c.prob_sun);
            const bool b = transport::sample_forward_photon_source(view, i, 2, device_rng, device, kTileX, kTileY,
                                                                   0.25, c.prob_sun);
            ASSERT_EQ(a, b) << i;
            if (!a) continue;
            EXPECT_EQ(device_rng.state, cpu_rng.state) << i;
            EXPECT_EQ(device.from_sun, cpu.from_sun);
            EXPECT_EQ(device.periodic, c.periodic);
            EXPECT_EQ(device.power, cpu.power);
            for (int k = 0; k < 2; ++k) EXPECT_EQ(device.weights[k], cpu.weights[k]) << i;
            EXPECT_EQ(device.position.x, cpu.position.x);
            EXPECT_EQ(device.position.y, cpu.position.y);
            EXPECT_EQ(device.position.z, cpu.position.z);
            EXPECT_EQ(device.direction.x, cpu.direction.x);
            EXPECT_EQ(device.direction.z, cpu.direction.z);
        }
    }
}

}  // namespace
