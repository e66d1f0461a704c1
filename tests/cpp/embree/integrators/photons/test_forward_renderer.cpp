/*
 * Runs the forward photon renderer on a small two-band scene and checks two properties: the
 * tallies agree between one and eight worker threads, and energy is conserved in each band. The
 * scene helper fills a manager with ground, leaf slab, emitter and tiling, and the test renders it
 * twice through one lambda that varies only the thread count. The budget is checked on the
 * single-threaded result alone, as the comparison already ties the other run to it.
 */
#include "embree/integrators/photons/forward_renderer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../../scene_test_fixtures.h"
#include "common/contract/compiler_field_program_requirements.h"
#include "embree/embree_scene_manager.h"

namespace {

using namespace tarn;
using tarn::embree::EmbreeSceneManager;

// A periodic tile of Lambertian ground with a vegetation slab of transmitting leaves above it.
void make_scene(EmbreeSceneManager& s) {
    s.set_num_bands(2);
    // Two floats per parameter, one per band. The offsets below count floats, so the emitter's
    // offset 8 picks the last pair, 1.0 and 1.2.
    s.upload_spectral_params({0.2f, 0.3f, 0.4f, 0.45f, 0.3f, 0.35f, 0.2f, 0.25f, 1.0f, 1.2f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_material(MaterialType::RegisteredSurface, 2, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    s.set_optical_turbid_media({1.5f}, {0}, {1}, {0.0f}, {-1, 0});
    s.add_instance(test::add_square_mesh(s, 0.0f, 6.0f, 0), 5, 5, 0, 1);
    // The box is 12 wide against a repeat period of 10, so neighbouring copies leave no gap in the
    // slab.
    s.add_instance(test::add_box_mesh(s, {-1, -1, 0.5f}, {11, 11, 1.5f}, 1), 0, 0, 0, 1);
    s.set_emitter(0, {0.3f, 0.1f, 0.9486833f}, 8);
    s.set_repetitive(20, 10.0f, 10.0f);
    s.set_measurement_plane(2.0f);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x3, false, 1, std::string(64, 'a')));
    s.build();
}

TEST(ForwardRenderer, TalliesDoNotDependOnTheThreadCount) {
    EmbreeSceneManager s;
    make_scene(s);
    const float dirs[6] = {0, 0, 1, 0.5f, 0, 0.8660254f};
    const auto run = [&](int threads) {
        // Roulette only from depth 64: every photon then ends absorbed or escaped with its
        // weight intact, so the energy budget below holds exactly.
        const float heights[3] = {0.0f, 0.7f, 2.0f};
        requests::ForwardRequest r;
        r.nx = 3;
        r.ny = 2;
        // The request holds a bare pointer, so the array must outlive the render call. Height 0.7
        // cuts the slab (0.5 to 1.5), putting leaves in both layers.
        r.layer_heights = heights;
        r.layer_height_count = 3;
        r.num_photons = 20000;
        r.num_bands = 2;
        r.per_leaf = true;
        r.brf_directions = dirs;
        r.brf_direction_values = 6;
        r.num_brf_dirs = 2;
        r.max_depth = 64;
        r.rr_depth = 64;
        r.num_threads = threads;
        r.terrain_instance_id = 0;
        return embree::render_forward(s, r);
    };
    const auto one = run(1), eight = run(8);
    // The tolerance is relative, for instance 2e-6 at a value of 2; the 1e-12 term covers tallies
    // that are zero.
    const auto close = [](const std::vector<float>& a, const std::vector<float>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-6 * std::fabs(a[i]) + 1e-12) << i;
    };
    close(one.grid, eight.grid);
    close(one.leaf, eight.leaf);
    close(one.brf, eight.brf);
    close(one.albedo, eight.albedo);
    close(one.terrain, eight.terrain);
    close(one.escaped, eight.escaped);
    double grid = 0;
    for (float g : one.grid) grid += g;
    // Two all-zero grids would also compare equal, so something must have been absorbed.
    EXPECT_GT(grid, 0.0);
    // Energy budget: what entered is absorbed by the canopy, the terrain, or escapes.
    for (int b = 0; b < 2; ++b) {
        double absorbed = one.terrain[b];
        // Bands are interleaved, so band 1 takes entries 1, 3, 5 and so on.
        for (std::size_t i = b; i < one.grid.size(); i += 2) absorbed += one.grid[i];
        EXPECT_NEAR(absorbed + one.escaped[b], one.incident[b], 1e-4 * one.incident[b]);
    }
}

}  // namespace
