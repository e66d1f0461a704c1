#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../thermal_canopy_fixture.h"
#include "../../transport_fixture.h"
#include "../../turbid_slab_fixture.h"
#include "common/contract/compiler_field_program_requirements.h"
#include "common/geometry/constants.h"
#include "common/transport/turbid_transmittance.h"
#include "embree/integrators/thermal/energy_balance_multiband_renderer.h"
#include "embree/integrators/thermal/energy_balance_renderer.h"

namespace {

using namespace tarn;
using embree::EmbreeSceneManager;

float turbid_transmittance(const EmbreeSceneManager& s, const float3& origin, const float3& direction) {
    const test::SceneTransport t(s);
    uint32_t fault = 0;
    const float value = transport::turbid_transmittance(t.query, t.tables, origin, direction, fault);
    EXPECT_EQ(fault, 0u);
    return value;
}

bool all_finite(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// Streams are seeded per (primitive, sample), so the work split between the
// workers cannot change a single bit.
TEST(EnergyBalanceRenderers, ResultsAreBitIdenticalForAnyThreadCount) {
    EmbreeSceneManager s;
    test::make_thermal_canopy(s);
    const float sun[2] = {800.0f, 600.0f}, sky[2] = {30.0f, 40.0f};
    const std::vector<float> albedos(static_cast<std::size_t>(s.n_primitives()), 0.3f);
    const auto single = [&](int threads) {
        requests::EnergyBalanceRequest r;
        r.n_samples = 16;
        r.sun_irradiance = test::values(sun, 2);
        r.sky_diffuse_radiance = test::values(sky, 2);
        r.sun_direction = {0.3f, 0.1f, 0.9f};
        r.sw_albedos = test::values(albedos.data(), static_cast<int64_t>(albedos.size()));
        r.num_threads = threads;
        return embree::render_energy_balance(s, r);
    };
    const auto one = single(1), eight = single(8);
    EXPECT_EQ(one.top, eight.top);
    EXPECT_EQ(one.bottom, eight.bottom);
    EXPECT_GT(one.top[0], 0.0f);
    EXPECT_EQ(one.top[2], 0.0f);  // a turbid-medium boundary triangle is skipped

    const auto multiband = [&](int threads) {
        requests::EnergyBalanceMultibandRequest r;
        r.n_bands = 2;
        r.n_samples = 8;
        r.sun_irradiance = test::values(sun, 2);
        r.sun_direction = {0.3f, 0.1f, 0.9f};
        r.num_threads = threads;
        return embree::render_energy_balance_multiband(s, r);
    };
    const auto m1 = multiband(1), m8 = multiband(8);
    for (const auto field : {&embree::EnergyBalanceResult::top, &embree::EnergyBalanceResult::bottom,
                             &embree::EnergyBalanceResult::direct_top, &embree::EnergyBalanceResult::direct_bottom,
                             &embree::EnergyBalanceResult::sunlit_fraction}) {
        EXPECT_TRUE(all_finite(m1.*field));
        EXPECT_EQ(m1.*field, m8.*field);
    }
    // Panels inside the slab see the sun through part of the foliage.
    const float panel_sunlit = m1.sunlit_fraction[14];
    EXPECT_GT(panel_sunlit, 0.0f);
    EXPECT_LT(panel_sunlit, 1.0f);
    EXPECT_GT(m1.top[14], 0.0f);
}

// Bare Lambertian ground in a tile repeated many times under a uniform sky:
// every path escapes at once, so the ground absorbs pi L (1 - R) exactly; the
// paths do not spend their segment budget wrapping through empty tiles.
TEST(EnergyBalanceRenderers, OpenGroundSeesTheWholeSkyHoweverOftenTheTileRepeats) {
    EmbreeSceneManager s;
    s.set_num_bands(1);
    s.upload_spectral_params({0.3f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_instance(test::add_square_mesh(s, 0.0f, 5.0f, 0), 5, 5, 0, 1);
    s.set_repetitive(1000, 10.0f, 10.0f);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x1, false, 1, std::string(64, 'a')));
    s.build();
    const float sky = 20.0f;
    requests::EnergyBalanceMultibandRequest request;
    request.n_bands = 1;
    request.n_samples = 32;
    request.max_depth = 4;
    request.sky_diffuse_radiance = test::values(&sky, 1);
    request.two_sided = false;
    request.num_threads = 2;
    const auto r = embree::render_energy_balance_multiband(s, request);
    for (float top : r.top) EXPECT_NEAR(top, kPi * sky * 0.7f, 1e-4f);
}

// Spherical leaves at LAD 1 give extinction 0.5 in every direction: a 2 m
// slab transmits exp(-1) vertically and exp(-2) at 60 degrees, also when the
// slab is one periodic tile crossed many times.
TEST(TurbidTransmittance, BeerLambertThroughASlabAndZeroBehindASurface) {
    for (const bool periodic : {false, true}) {
        EmbreeSceneManager s;
        test::add_slab_media(s, {{1.0f}});
        const float lo = periodic ? 0.0f : -50.0f, hi = periodic ? 1.0f : 50.0f;
        test::add_slab(s, {lo, lo, 0}, {hi, hi, 2}, 0);
        // Many repetitions: the slanted ray above the slab must not spend its
        // segment budget wrapping through empty tiles.
        if (periodic) s.set_repetitive(1000, 1.0f, 1.0f);
        s.build();
        // Each step of 0.0002 m past a boundary or tile wall goes unattenuated
        // (relative 1e-4 per step at this extinction).
        const float3 up{0, 0, 1}, slant{0.8660254f, 0, 0.5f};
        const struct {
            float3 origin, direction;
            float expected;
        } cases[] = {{{0.5f, 0.5f, -1}, up, std::exp(-1.0f)},
                     {{0.5f, 0.5f, 1}, up, std::exp(-0.5f)},
                     {{0.5f, 0.5f, -1}, slant, std::exp(-2.0f)}};
        for (const auto& c : cases)
            EXPECT_NEAR(turbid_transmittance(s, c.origin, c.direction), c.expected, 1e-3f * c.expected)
                << periodic << " " << c.direction.x << " " << c.origin.z;
    }
    EmbreeSceneManager s;
    test::add_slab_media(s, {{1.0f}});
    test::add_slab(s, {-50, -50, 0}, {50, 50, 2}, 0);
    s.add_instance(test::add_square_mesh(s, 3.0f, 50.0f, 0), 0, 0, 0, 1);  // opaque roof
    s.build();
    EXPECT_EQ(turbid_transmittance(s, {0.5f, 0.5f, -1}, {0, 0, 1}), 0.0f);
    EXPECT_EQ(turbid_transmittance(s, {0.5f, 0.5f, -1}, {0, 0, -1}), 1.0f);  // nothing below
}

}  // namespace
