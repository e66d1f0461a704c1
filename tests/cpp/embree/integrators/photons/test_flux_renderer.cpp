/*
 * Checks that the photon flux renderer gives the same maps on one thread as on eight, and that
 * absorbed power lands on the right elements. One helper builds a small two-band tile, and the
 * test renders it twice from requests that differ only in thread count, first without and then
 * with the turbid slab. The slab case goes on to check the leaf map entry by entry and against the
 * grid total.
 */
#include "embree/integrators/photons/flux_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "../../scene_test_fixtures.h"
#include "common/contract/compiler_field_program_requirements.h"
#include "embree/embree_scene_manager.h"

namespace {

using namespace tarn;
using tarn::embree::EmbreeSceneManager;
using tarn::results::FluxResult;

// A periodic 10 m tile lit by the sun and a uniform sky, two bands: Lambertian
// ground (instance 0) and a Lambertian leaf (instance 1); with `turbid` also a
// slab of transmitting leaves (instance 2).
void make_scene(EmbreeSceneManager& s, bool turbid) {
    // With two bands each quantity takes two floats, so the offsets used below are ground
    // reflectance at 0, leaf and slab optics from 2, sun at 8 and sky at 10. A value inserted into
    // the table moves every later offset.
    s.set_num_bands(2);
    // Ground and leaf reflectance, transmitter front, back and transmittance, sun, sky.
    s.upload_spectral_params({0.2f, 0.3f, 0.4f, 0.45f, 0.4f, 0.45f, 0.2f, 0.25f, 1.0f, 1.2f, 0.1f, 0.05f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_material(MaterialType::RegisteredSurface, 2, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    s.add_instance(test::add_square_mesh(s, 0.0f, 6.0f, 0), 5, 5, 0, 1);
    s.add_instance(test::add_square_mesh(s, 1.8f, 1.0f, 1), 3, 3, 0, 1);
    if (turbid) {
        s.add_material(MaterialType::RegisteredSurface, 2, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
        s.set_optical_turbid_media({1.5f}, {0}, {1}, {0.0f}, {-1, -1, 0});
        // The box reaches 1 m past the 10 m tile on each side, which keeps its side walls outside
        // the tile.
        s.add_instance(test::add_box_mesh(s, {-1, -1, 0.5f}, {11, 11, 1.5f}, 2), 0, 0, 0, 1);
    }
    s.set_emitter(0, {0.3f, 0.1f, 0.9486833f}, 8);
    s.set_sky(10);
    s.set_repetitive(20, 10.0f, 10.0f);
    s.set_measurement_plane(2.0f);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_flux", "constant", 0, 0, 0, 0, 0, 0, 0x1, turbid ? 0x3 : 0x1, false, 1, std::string(64, 'a')));
    s.build();
}

// The 0.0 start value makes the sum run in double; 0.0f would accumulate in float.
double total(const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

TEST(FluxRenderer, MapsDoNotDependOnTheThreadCount) {
    for (const bool turbid : {false, true}) {
        EmbreeSceneManager s;
        make_scene(s, turbid);
        const auto run = [&](int threads) {
            requests::FluxRequest r;
            r.nx = 3;
            r.ny = 2;
            r.num_photons = 20000;
            r.num_bands = 2;
            r.prob_sun = 0.6f;
            r.max_depth = 16;
            r.rr_depth = 3;
            r.decompose = true;
            r.num_threads = threads;
            return embree::render_flux(s, r);
        };
        const FluxResult one = run(1), eight = run(8);
        // A size mismatch returns from this lambda only, before the loop can index past the
        // shorter map; the test then goes on to the next map. The absolute 1e-12 gives entries
        // that are zero a tolerance too.
        const auto same = [&](const std::vector<float>& a, const std::vector<float>& b, const char* what) {
            ASSERT_EQ(a.size(), b.size()) << what;
            for (std::size_t i = 0; i < a.size(); ++i)
                EXPECT_NEAR(a[i], b[i], 1e-6 * std::fabs(a[i]) + 1e-12) << what << " " << i << " turbid " << turbid;
        };
        same(one.downwelling, eight.downwelling, "downwelling");
        same(one.upwelling, eight.upwelling, "upwelling");
        same(one.downwelling_direct, eight.downwelling_direct, "downwelling_direct");
        same(one.downwelling_diffuse, eight.downwelling_diffuse, "downwelling_diffuse");
        same(one.grid, eight.grid, "grid");
        same(one.grid_direct, eight.grid_direct, "grid_direct");
        same(one.grid_diffuse, eight.grid_diffuse, "grid_diffuse");
        same(one.leaf, eight.leaf, "leaf");
        same(one.terrain, eight.terrain, "terrain");
        same(one.escaped, eight.escaped, "escaped");
        same(one.incident, eight.incident, "incident");
        // Two all-zero results would also agree, so these totals must be positive.
        EXPECT_GT(total(one.upwelling), 0.0);
        EXPECT_GT(total(one.downwelling_diffuse), 0.0);
        EXPECT_EQ(one.grid.empty(), !turbid);
        if (!turbid) continue;
        // 2 + 2 + 12 instanced triangles, then the medium. All vegetation absorption lies in the
        // map: on the leaf quad's two triangles and in the medium; none on the ground or the boundary.
        ASSERT_EQ(one.leaf.size(), (16u + 1u) * 2u);
        // Entries run by triangle, then band: k = 5 is triangle 2, band 1. Triangles 0 and 1 are
        // the ground, 2 and 3 the leaf, 4 to 15 the box.
        for (std::size_t k = 0; k < 16 * 2; ++k) EXPECT_EQ(one.leaf[k] > 0.0f, k >= 4 && k < 8) << k;
        // The medium follows the 16 triangles, so its first band is at 16 * 2 = 32.
        EXPECT_GT(one.leaf[32], 0.0f);
        EXPECT_NEAR(total(one.leaf), total(one.grid), 1e-5 * total(one.grid));
        EXPECT_EQ(one.execution.field_program_key.rfind("embree:optical_flux:turbid:", 0), 0u);
    }
}

}  // namespace
