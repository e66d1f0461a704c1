#include "common/transport/turbid_sun_path.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../transport_fixture.h"
#include "../turbid_slab_fixture.h"
#include "common/geometry/constants.h"
#include "common/transport/transport_failure.h"
#include "common/transport/transport_fault.h"

namespace {

using namespace tarn;
using embree::EmbreeSceneManager;
using transport::ActiveTurbidMedia;
using transport::TurbidSunPath;

TurbidSunPath trace_turbid_sun_path(const EmbreeSceneManager& s, const float3& direction,
                                    const ActiveTurbidMedia* observation, int32_t band, const float3& origin,
                                    const ActiveTurbidMedia& active) {
    const test::SceneTransport t(s);
    return transport::trace_turbid_sun_path(t.query, t.tables, direction, observation, band, origin, active);
}

float3 toward_sun(float zenith_deg) {
    const float t = zenith_deg * kPi / 180.0f, p = 0.7f;
    return {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
}

ActiveTurbidMedia set_of(int32_t medium, int32_t key) {
    ActiveTurbidMedia a;
    a.toggle(medium, key);
    return a;
}

// A slab [0, 1] high of extinction 1 (LAD 2, spherical leaves) seen from 0.25
// inside it: the sun path's optical depth is 0.75 / cos(zenith), whether the
// set is carried (no band) or found again (band 0), across periodic tiles too.
TEST(TurbidSunPath, OpticalDepthThroughASlabAndItsPeriodicCopies) {
    for (const bool periodic : {false, true}) {
        EmbreeSceneManager s;
        test::add_slab_media(s, {{2.0f}});
        const float lo = periodic ? 0.0f : -10.0f, hi = periodic ? 1.0f : 10.0f;
        const int32_t key = test::add_slab(s, {lo, lo, 0}, {hi, hi, 1}, 0);
        if (periodic) s.set_repetitive(10, 1.0f, 1.0f);
        s.build();
        const float3 p{0.5f, 0.5f, 0.25f};
        for (const float zenith : {0.0f, 60.0f}) {
            for (const int32_t band : {-1, 0}) {
                const ActiveTurbidMedia observation = set_of(0, key);
                const float3 sun = toward_sun(zenith);
                const TurbidSunPath path = trace_turbid_sun_path(s, sun, &observation, band, p, set_of(0, key));
                const float expected = 0.75f / sun.z;
                EXPECT_FALSE(path.blocked) << periodic << " " << zenith << " " << band;
                EXPECT_NEAR(path.optical_depth, expected, 1e-3f) << periodic << " " << zenith << " " << band;
                EXPECT_NEAR(path.slot_distance[0], expected, 1e-3f);
                EXPECT_NEAR(path.slot_optical_depth[0], expected, 1e-3f);
            }
        }
    }
}

TEST(TurbidSunPath, HomogeneousMediaUseTheBandsCoefficientsOrTheirMajorant) {
    EmbreeSceneManager s;
    test::add_slab_media(s, {{0.0f}});
    s.set_num_bands(2);
    s.upload_spectral_params({0.2f, 0.5f, 0.3f, 0.1f});  // absorption per band, then scattering per band
    s.set_homogeneous_medium(0, 0, 280.0f, 1.0f, 0.5f);
    const int32_t key = test::add_slab(s, {-5, -5, 0}, {5, 5, 1}, 0);
    s.build();
    const float3 p{0, 0, 0.25f}, up{0, 0, 1};
    const float sigma[3] = {1.0f, 0.5f, 0.6f};  // no band, band 0, band 1
    for (int32_t band = -1; band < 2; ++band) {
        const TurbidSunPath path = trace_turbid_sun_path(s, up, nullptr, band, p, set_of(0, key));
        EXPECT_FALSE(path.blocked);
        EXPECT_NEAR(path.optical_depth, 0.75f * sigma[band + 1], 1e-4f) << band;
    }
}

// A sun path traced for one band through a homogeneous medium that the
// observation path also went through: the hotspot form attenuates with the
// band's extinction, as the path does, not with the medium's majorant.
TEST(TurbidSunPath, HotspotThroughAHomogeneousMediumUsesTheBandsExtinction) {
    EmbreeSceneManager s;
    test::add_slab_media(s, {{0.0f}});
    s.set_num_bands(2);
    s.upload_spectral_params({0.2f, 0.5f, 0.3f, 0.1f});
    s.set_homogeneous_medium(0, 0, 280.0f, 1.0f, 0.5f);  // majorant 1
    const int32_t key = test::add_slab(s, {-5, -5, 0}, {5, 5, 1}, 0);
    s.build();
    const test::SceneTransport t(s);
    const float3 p{0, 0, 0.25f}, up{0, 0, 1};
    ActiveTurbidMedia observation = set_of(0, key);
    observation.path_lengths[0] = 0.25f;  // the observer came down 0.25 m through it
    const float sigma[2] = {0.5f, 0.6f};
    for (int32_t band = 0; band < 2; ++band) {
        const transport::TurbidVisibility v =
            transport::turbid_visibility(t.query, t.tables, up, p, band, set_of(0, key), &observation, up);
        ASSERT_FALSE(v.blocked);
        EXPECT_NEAR(v.plain, std::exp(-0.75f * sigma[band]), 1e-5f) << band;
        EXPECT_NEAR(v.hotspot, std::exp(-0.75f * sigma[band]), 1e-5f) << band;
    }
}

TEST(TurbidSunPath, BlockedPathsAndLimits) {
    EmbreeSceneManager s;
    test::add_slab_media(s, {{2.0f}, {0.0f}});
    const int32_t key = test::add_slab(s, {-5, -5, 0}, {5, 5, 1}, 0);
    test::add_slab(s, {-5, -5, 2}, {0, 5, 2.1f}, -1);  // an opaque roof over x < 0
    s.build();
    const float3 up{0, 0, 1};
    EXPECT_TRUE(trace_turbid_sun_path(s, up, nullptr, -1, {-1, 0, 0.5f}, set_of(0, key)).blocked);
    EXPECT_FALSE(trace_turbid_sun_path(s, up, nullptr, -1, {1, 0, 0.5f}, set_of(0, key)).blocked);
    // A set that claims a medium where no boundary closes it: open toward the
    // sun, which blocks only a medium that extinguishes.
    EXPECT_TRUE(trace_turbid_sun_path(s, up, nullptr, -1, {20, 0, 0}, set_of(0, 99)).blocked);
    const TurbidSunPath clear = trace_turbid_sun_path(s, up, nullptr, -1, {20, 0, 0}, set_of(1, 99));
    EXPECT_FALSE(clear.blocked);
    EXPECT_EQ(clear.optical_depth, 0.0f);
    // Entering the slab with a full set.
    ActiveTurbidMedia full;
    for (int k = 0; k < 8; ++k) full.toggle(1, 100 + k);
    EXPECT_TRUE(trace_turbid_sun_path(s, up, nullptr, -1, {1, 0, -1}, full).blocked);
    EXPECT_EQ(trace_turbid_sun_path(s, up, nullptr, -1, {1, 0, 0.5f}, set_of(5, key)).fault,
              transport::transport_error_code(transport::TransportError::active_medium_outside_table));

    // A nearly horizontal path through a periodic slab runs out of segments:
    // blocked among vegetation, a transport failure with a homogeneous medium.
    for (const bool homogeneous : {false, true}) {
        EmbreeSceneManager tile;
        test::add_slab_media(tile, {{2.0f}});
        if (homogeneous) tile.set_homogeneous_medium(0, 0, 280.0f, 1.0f, 0.5f);
        const int32_t k = test::add_slab(tile, {0, 0, 0}, {1, 1, 1}, 0);
        tile.set_repetitive(1000, 1.0f, 1.0f);
        tile.build();
        const float3 flat{0.999998f, 0.0f, 0.002f};  // 250 tiles to climb out
        const TurbidSunPath path = trace_turbid_sun_path(tile, flat, nullptr, -1, {0.5f, 0.5f, 0.5f}, set_of(0, k));
        if (homogeneous) {
            EXPECT_EQ(path.fault, backend::kBoundaryTraversalLimitExceeded);
        } else {
            EXPECT_TRUE(path.blocked);
            EXPECT_EQ(path.fault, 0u);
        }
    }
}

TEST(TurbidHotspot, CorrelationWithTheObservationPath) {
    EmbreeSceneManager s;
    test::add_slab_media(s, {{2.0f, 0, 0.0f}, {2.0f, 0, 0.1f}});  // leaf length 0 (no hotspot) and 0.1
    s.build();
    const float3 sun = toward_sun(30.0f);
    TurbidSunPath path;
    path.optical_depth = 0.9f;
    path.slot_distance[0] = 0.5f;
    path.slot_optical_depth[0] = 0.4f;
    const auto with = [](int32_t medium, float observed) {
        ActiveTurbidMedia a = set_of(medium, 3);
        a.path_lengths[0] = observed;
        return a;
    };
    const float sigma = tarn::medium_extinction(s.optical_turbid_media()[1], sun.z);
    struct Case {
        const char* name;
        ActiveTurbidMedia observation;
        float expected;
    };
    const Case cases[] = {
        {"no observation", {}, std::exp(-0.9f)},
        {"medium out of range", with(7, 0.6f), std::exp(-0.9f)},
        {"no leaf length", with(0, 0.6f), std::exp(-0.9f)},
        {"hotspot, observed further", with(1, 0.6f), std::exp(-0.5f)},  // the shared part is free
        {"hotspot, observed shorter", with(1, 0.2f), std::exp(-0.5f) * std::exp(-sigma * 0.3f)},
    };
    const test::SceneTransport t(s);
    for (const Case& c : cases)
        EXPECT_NEAR(transport::turbid_hotspot_sun_transmittance(t.tables, path, c.observation, sun, sun), c.expected,
                    1e-6f)
            << c.name;
    // Away from the hotspot the correlation lies between both ends.
    const float off =
        transport::turbid_hotspot_sun_transmittance(t.tables, path, with(1, 0.6f), sun, toward_sun(-30.0f));
    EXPECT_GT(off, std::exp(-0.9f));
    EXPECT_LT(off, std::exp(-0.5f));
}

}  // namespace
