// The forward and flux photon programs in the twin, through the drivers,
// against the CPU module on the same scenes and requests. Each photon follows
// the CPU's stream of its absolute index, so the tallies agree up to the
// order of their floating-point additions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "common/transport/feature_unavailable.h"
#include "common/transport/fixed_band_photon.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/photons/flux_renderer.h"
#include "embree/integrators/photons/forward_renderer.h"
#include "tests/cpp/optix/emulation/twin_program_fixture.h"
#include "tests/cpp/scenes/backward_scenes.h"
#include "tests/cpp/scenes/photon_scenes.h"
#include "tests/cpp/scenes/turbid_backward_scenes.h"
#include "tests/cpp/vulkan/passes/lidar/lidar_scenes.h"

namespace {

using namespace tarn;

// Two bands, bounded: a Lambertian ground (0.3, 0.5) under two layers of
// twelve leaf triangles (diffuse transmitters), the sun (1, 0.8) at 30
// degrees and a uniform sky (0.2, 0.1), seen by an 8 m orthographic view.
template <class Scene>
void build_small_canopy(Scene& s) {
    s.set_num_bands(2);
    s.upload_spectral_params({0.3f, 0.5f, 0.1f, 0.45f, 0.12f, 0.4f, 1.0f, 0.8f, 0.2f, 0.1f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_material(MaterialType::RegisteredSurface, 2, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    s.add_instance(scene_test::add_rectangle(s, 0, 0, 8, 8, 0, 0), 0, 0, 0, 1);
    std::vector<float3> leaves;
    std::vector<int3> triangles;
    for (int k = 0; k < 12; ++k) {
        const float x = 1.0f + 1.2f * static_cast<float>(k % 4), y = 1.5f + 2.0f * static_cast<float>(k / 4);
        const float tilt = 0.3f * static_cast<float>(k % 3);
        const int base = static_cast<int>(leaves.size());
        leaves.insert(leaves.end(), {{x, y, 0.0f}, {x + 0.9f, y, 0.5f * tilt}, {x + 0.2f, y + 1.1f, -0.4f * tilt}});
        triangles.push_back({base, base + 1, base + 2});
    }
    const int32_t layer = s.add_mesh(leaves, {}, triangles, 1, {});
    s.add_instance(layer, 0.0f, 0.0f, 2.0f, 1.0f);
    s.add_instance(layer, 0.3f, 0.4f, 4.0f, 1.0f);
    s.set_emitter(0, scene_test::sun_at(30.0f), 6);
    s.set_sky(8);
    s.set_sensor(scene_test::nadir_camera(4, 4, 4, 4, 8, 8));
    scene_test::require_constant_optical_fields(s);
    s.build();
}

// Sun (irradiance 1 per band) at 30 degrees over a periodic 10 m tile: a
// Lambertian ground of reflectance `ground` under a 1 m slab (z 0.5 to 1.5)
// of spherical leaves, LAI 3, reflecting and transmitting `leaf` in every
// band; with `leaves`, 200 leaf triangles (diffuse transmitters alike) above
// the slab.
template <class Scene>
void build_lai3_slab(Scene& s, int32_t bands, float ground, float leaf, bool leaves) {
    s.set_num_bands(bands);
    std::vector<float> params;
    for (int32_t b = 0; b < bands; ++b) params.push_back(ground * (1.0f + 0.5f * static_cast<float>(b)));
    params.insert(params.end(), static_cast<std::size_t>(3 * bands), leaf);  // R, Rb, T
    params.insert(params.end(), static_cast<std::size_t>(bands), 1.0f);      // sun
    s.upload_spectral_params(params);
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_material(MaterialType::RegisteredSurface, bands, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    if (leaves)  // the triangles' own material: the box's bounds the medium
        s.add_material(MaterialType::RegisteredSurface, bands, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    s.set_optical_turbid_media({3.0f}, {0}, {1}, {0.0f}, leaves ? std::vector<int32_t>{-1, 0, -1}
                                                                : std::vector<int32_t>{-1, 0});
    s.add_instance(scene_test::add_rectangle(s, 0, 0, 10, 10, 0, 0), 0, 0, 0, 1);
    s.add_instance(scene_test::add_box(s, {0, 0, 0.5f}, {10, 10, 1.5f}, 1), 0, 0, 0, 1);
    if (leaves) {
        std::vector<float3> v;
        std::vector<int3> t;
        for (int k = 0; k < 200; ++k) {
            const float x = 0.25f + 0.5f * static_cast<float>(k % 20), y = 0.3f + 1.0f * static_cast<float>(k / 20);
            const float z = 1.7f + 0.1f * static_cast<float>(k % 7), tilt = 0.2f * static_cast<float>(k % 3);
            const int base = static_cast<int>(v.size());
            v.insert(v.end(), {{x, y, z}, {x + 0.35f, y, z + tilt}, {x + 0.1f, y + 0.4f, z - tilt}});
            t.push_back({base, base + 1, base + 2});
        }
        s.add_instance(s.add_mesh(v, {}, t, 2, {}), 0, 0, 0, 1);
    }
    s.set_emitter(0, scene_test::sun_at(30.0f), 4 * bands);
    s.set_repetitive(1000, 10.0f, 10.0f);
    s.set_measurement_plane(3.0f);  // photons start above everything
    scene_test::require_turbid_fields(s);
    s.build();
}

double total(const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

// The same tallies added in another order: a double sum of at most `terms`
// non-negative terms lies within (terms - 1) 2^-53 of the exact sum in any
// order of its additions, so two orders differ by at most 2 terms 2^-53 of
// it; rounding each to float adds one unit in the last place (2^-23).
void expect_same_but_for_order(const std::vector<float>& a, const std::vector<float>& b, uint64_t terms,
                               const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    const double relative = 2.0 * static_cast<double>(terms) * 0x1p-53 + 0x1p-23;
    for (std::size_t k = 0; k < a.size(); ++k)
        EXPECT_LE(std::fabs(a[k] - b[k]), relative * std::max(std::fabs(a[k]), std::fabs(b[k]))) << what << " " << k;
}

// Element by element within `rel` of the largest CPU value.
void expect_close(const std::vector<float>& twin, const std::vector<float>& cpu, double rel, const char* what) {
    ASSERT_EQ(twin.size(), cpu.size()) << what;
    ASSERT_FALSE(cpu.empty()) << what;
    double peak = 0.0;
    for (const float v : cpu) peak = std::max(peak, std::fabs(static_cast<double>(v)));
    ASSERT_GT(peak, 0.0) << what;
    for (std::size_t k = 0; k < cpu.size(); ++k) EXPECT_NEAR(twin[k], cpu[k], rel * peak) << what << " " << k;
}

class PhotonPrograms : public test::TwinProgramTest {
protected:
    void SetUp() override { start({"__raygen__forward", "__raygen__forward_turbid", "__raygen__flux"}); }
    void TearDown() override { stop(); }

    static requests::ForwardRequest forward(int64_t photons, int32_t bands, const float* layers,
                                            const std::vector<float>& brf) {
        requests::ForwardRequest r;
        r.nx = 2;
        r.ny = 2;
        r.num_photons = photons;
        r.num_bands = bands;
        r.layer_heights = layers;
        r.layer_height_count = 3;
        r.brf_directions = brf.data();
        r.brf_direction_values = static_cast<int64_t>(brf.size());
        r.num_brf_dirs = static_cast<int32_t>(brf.size() / 3);
        r.rr_depth = 5;  // the OptiX forward driver's roulette depth
        r.num_threads = 2;
        return r;
    }
    static requests::FluxRequest flux(int64_t photons, int32_t bands) {
        requests::FluxRequest r;
        r.nx = 4;
        r.ny = 3;
        r.num_photons = photons;
        r.num_bands = bands;
        r.num_threads = 2;
        return r;
    }

    embree::EmbreeSceneManager cpu_;
    const float layers_[3] = {-1.0f, 3.0f, 6.0f};
    const std::vector<float> brf_ = {0, 0, 1, 0.5f, 0, 0.866f, -0.3f, 0.4f, 0.866f};
};

TEST_F(PhotonPrograms, LambertianPlaneGivesTheCpusTalliesAndFluxUpIsRhoTimesDown) {
    scene_test::build_periodic_plane(cpu_);
    scene_test::build_periodic_plane(*scene_);
    const int64_t photons = 4000;
    const requests::ForwardRequest f = forward(photons, 1, layers_, brf_);
    const results::ForwardResult cpu = embree::render_forward(cpu_, f, {});
    const results::ForwardResult twin = simulator().simulate_forward(*scene_, f, true, {});
    // Every photon hits the plane once: half is absorbed, half leaves upward.
    const double incoming = scene_test::periodic_plane_incoming();
    EXPECT_NEAR(total(cpu.grid), 0.5 * incoming, 1e-4 * incoming);
    EXPECT_NEAR(total(cpu.albedo), 0.5 * incoming, 1e-4 * incoming);
    expect_close(twin.grid, cpu.grid, 1e-5, "grid");
    expect_close(twin.albedo, cpu.albedo, 1e-5, "albedo");
    expect_close(twin.brf, cpu.brf, 1e-5, "brf");
    EXPECT_NEAR(total(twin.escaped), total(cpu.albedo), 1e-5 * incoming);
    // The power brought in, asked for in a scene without media: the sun's on
    // the tile, of which the plane absorbs 1 - rho, within four standard
    // errors of a fraction over the photon count.
    ASSERT_EQ(twin.incident.size(), 1u);
    EXPECT_NEAR(total(twin.incident), incoming, 1e-5 * incoming);
    EXPECT_NEAR(total(twin.grid) / total(twin.incident), 0.5, 4.0 * std::sqrt(0.25 / static_cast<double>(photons)));

    const requests::FluxRequest x = flux(4000, 1);
    const results::FluxResult cpu_flux = embree::render_flux(cpu_, x, {});
    const results::FluxResult twin_flux = simulator().simulate_flux(*scene_, x, {});
    expect_close(twin_flux.downwelling, cpu_flux.downwelling, 1e-5, "down");
    expect_close(twin_flux.upwelling, cpu_flux.upwelling, 1e-5, "up");
    for (std::size_t k = 0; k < twin_flux.downwelling.size(); ++k)
        EXPECT_NEAR(twin_flux.upwelling[k], 0.5f * twin_flux.downwelling[k], 1e-6 * incoming) << k;
}

TEST_F(PhotonPrograms, SmallCanopyGivesTheCpusTalliesInAnyLaunchOrderAndBatching) {
    build_small_canopy(cpu_);
    build_small_canopy(*scene_);
    requests::ForwardRequest f = forward(10000, 2, layers_, brf_);
    f.prob_sun = 0.7f;
    f.per_leaf = true;
    f.terrain_instance_id = 0;
    f.decompose = true;
    const results::ForwardResult cpu = embree::render_forward(cpu_, f, {});
    const results::ForwardResult twin = simulator().simulate_forward(*scene_, f, false, {});
    expect_close(twin.grid, cpu.grid, 1e-4, "grid");
    expect_close(twin.leaf, cpu.leaf, 1e-4, "leaf");
    expect_close(twin.terrain, cpu.terrain, 1e-4, "terrain");
    expect_close(twin.brf, cpu.brf, 1e-4, "brf");
    expect_close(twin.albedo, cpu.albedo, 1e-4, "albedo");
    // Without media the device still splits the grid by the photon's source.
    ASSERT_EQ(twin.grid_direct.size(), twin.grid.size());
    for (std::size_t k = 0; k < twin.grid.size(); ++k)
        EXPECT_NEAR(twin.grid_direct[k] + twin.grid_diffuse[k], twin.grid[k], 1e-5 * total(twin.grid)) << k;
    EXPECT_GT(total(twin.grid_direct), 0.0);
    EXPECT_GT(total(twin.grid_diffuse), 0.0);

    requests::FluxRequest x = flux(10000, 2);
    x.prob_sun = 0.7f;
    x.decompose = true;
    const results::FluxResult cpu_flux = embree::render_flux(cpu_, x, {});
    const results::FluxResult twin_flux = simulator().simulate_flux(*scene_, x, {});
    expect_close(twin_flux.downwelling, cpu_flux.downwelling, 1e-4, "down");
    expect_close(twin_flux.upwelling, cpu_flux.upwelling, 1e-4, "up");
    expect_close(twin_flux.downwelling_direct, cpu_flux.downwelling_direct, 1e-4, "direct");

    // Shuffled launches, reversed candidates and a lowered batch cap: only
    // the order of the atomic additions changes, as between runs on a GPU.
    // A photon adds to a tally at most once per event, max_depth + 1 times.
    library_.shuffle_launches(7);
    optix::twin::set_candidate_order(optix::twin::CandidateOrder::reversed);
    simulator().set_photon_batch_for_test(16, 768);
    const results::ForwardResult shuffled = simulator().simulate_forward(*scene_, f, false, {});
    const results::FluxResult shuffled_flux = simulator().simulate_flux(*scene_, x, {});
    const auto terms = [](const requests::PhotonRequest& r) {
        return static_cast<uint64_t>(r.num_photons) * static_cast<uint64_t>(r.max_depth + 1);
    };
    expect_same_but_for_order(shuffled.grid, twin.grid, terms(f), "shuffled grid");
    expect_same_but_for_order(shuffled.leaf, twin.leaf, terms(f), "shuffled leaf");
    expect_same_but_for_order(shuffled.brf, twin.brf, terms(f), "shuffled brf");
    expect_same_but_for_order(shuffled_flux.downwelling, twin_flux.downwelling, terms(x), "shuffled down");
    expect_same_but_for_order(shuffled_flux.upwelling, twin_flux.upwelling, terms(x), "shuffled up");
}

// Flux and forward photons through a periodic leaf slab (hotspot leaves)
// over the ground, under sun and sky: the maps and tallies photon for photon
// the CPU's.
TEST_F(PhotonPrograms, TurbidSlabFluxMapsAndForwardTalliesAreTheCpus) {
    scene_test::build_leaf_slab(cpu_, true);
    scene_test::build_leaf_slab(*scene_, true);
    requests::FluxRequest x = flux(4000, 2);
    x.prob_sun = 0.7f;
    x.decompose = true;
    const results::FluxResult cpu = embree::render_flux(cpu_, x, {});
    const results::FluxResult twin = simulator().simulate_flux(*scene_, x, {});
    expect_close(twin.downwelling, cpu.downwelling, 1e-4, "down");
    expect_close(twin.upwelling, cpu.upwelling, 1e-4, "up");
    expect_close(twin.downwelling_direct, cpu.downwelling_direct, 1e-4, "direct");
    expect_close(twin.downwelling_diffuse, cpu.downwelling_diffuse, 1e-4, "diffuse");

    requests::ForwardRequest f = forward(4000, 2, layers_, brf_);
    f.prob_sun = 0.7f;
    const results::ForwardResult cpu_forward = embree::render_forward(cpu_, f, {});
    const results::ForwardResult twin_forward = simulator().simulate_forward(*scene_, f, false, {});
    expect_close(twin_forward.grid, cpu_forward.grid, 1e-4, "grid");
    expect_close(twin_forward.brf, cpu_forward.brf, 1e-4, "brf");
    expect_close(twin_forward.albedo, cpu_forward.albedo, 1e-4, "albedo");
}

// Black leaves and soil: the ground receives the sun's direct transmittance
// through LAI 3 of spherical leaves at 30 degrees, exp(-0.5 * 3 / cos 30).
TEST_F(PhotonPrograms, BlackTurbidSlabPassesTheBeersLawFractionToTheTerrain) {
    build_lai3_slab(*scene_, 1, 0.0f, 0.0f, false);
    const int64_t photons = 10000;
    requests::ForwardRequest f = forward(photons, 1, layers_, {});
    f.terrain_instance_id = 0;
    const results::ForwardResult twin = simulator().simulate_forward(*scene_, f, false, {});
    const double incoming = 100.0 * std::cos(30.0 * 3.14159265358979 / 180.0);
    const double p = 0.176921;
    EXPECT_NEAR(total(twin.terrain) / incoming, p, 4.0 * std::sqrt(p * (1.0 - p) / static_cast<double>(photons)));
    EXPECT_NEAR(total(twin.grid) / incoming, 1.0 - p, 4.0 * std::sqrt(p * (1.0 - p) / static_cast<double>(photons)));
}

// Leaves reflecting and transmitting 0.45 in a slab under 200 leaf
// triangles, three bands: layers, per-leaf and per-medium absorption,
// terrain, BRF and flux maps the CPU's.
TEST_F(PhotonPrograms, ScatteringTurbidSlabUnderLeavesGivesTheCpusTalliesAndMaps) {
    build_lai3_slab(cpu_, 3, 0.2f, 0.45f, true);
    build_lai3_slab(*scene_, 3, 0.2f, 0.45f, true);
    requests::ForwardRequest f = forward(4000, 3, layers_, brf_);
    f.per_leaf = true;
    f.terrain_instance_id = 0;
    const results::ForwardResult cpu = embree::render_forward(cpu_, f, {});
    const results::ForwardResult twin = simulator().simulate_forward(*scene_, f, false, {});
    ASSERT_EQ(cpu.leaf.size(), (2u + 12u + 200u + 1u) * 3u);  // ground, box, leaves, then the medium
    expect_close(twin.grid, cpu.grid, 1e-4, "grid");
    expect_close(twin.grid_direct, cpu.grid_direct, 1e-4, "grid direct");
    ASSERT_EQ(twin.grid_diffuse.size(), cpu.grid_diffuse.size());  // no sky: all zero
    expect_close(twin.leaf, cpu.leaf, 1e-4, "leaf");
    expect_close(twin.terrain, cpu.terrain, 1e-4, "terrain");
    expect_close(twin.brf, cpu.brf, 1e-4, "brf");
    expect_close(twin.albedo, cpu.albedo, 1e-4, "albedo");
    expect_close(twin.escaped, cpu.escaped, 1e-4, "escaped");
    expect_close(twin.incident, cpu.incident, 1e-4, "incident");

    const requests::FluxRequest x = flux(4000, 3);
    const results::FluxResult cpu_flux = embree::render_flux(cpu_, x, {});
    const results::FluxResult twin_flux = simulator().simulate_flux(*scene_, x, {});
    expect_close(twin_flux.downwelling, cpu_flux.downwelling, 1e-4, "down");
    expect_close(twin_flux.upwelling, cpu_flux.upwelling, 1e-4, "up");
}

// More bands than a device photon carries, before any buffer.
TEST_F(PhotonPrograms, ScenesWithMoreBandsThanAPhotonCarriesAreRefusedBeforeAnyBuffer) {
    const int32_t bands = transport::kDevicePhotonBands + 1;
    scene_->set_num_bands(bands);
    scene_->upload_spectral_params(std::vector<float>(static_cast<std::size_t>(bands), 0.5f));
    scene_->add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    scene_->add_instance(scene_test::add_rectangle(*scene_, 0, 0, 10, 10, 0, 0), 0, 0, 0, 1);
    scene_->set_emitter(0, scene_test::sun_at(30.0f), 0);
    scene_->set_repetitive(1, 10.0f, 10.0f);
    scene_test::require_constant_optical_fields(*scene_);
    scene_->build();
    const uint64_t before = cuda::emulation::counters().allocations;
    EXPECT_THROW(simulator().simulate_forward(*scene_, forward(100, bands, layers_, {}), false, {}),
                 backend::FeatureUnavailable);
    EXPECT_THROW(simulator().simulate_flux(*scene_, flux(100, bands), {}), backend::FeatureUnavailable);
    EXPECT_EQ(cuda::emulation::counters().allocations, before);
    EXPECT_EQ(library_.live("pipelines"), 0);
}

}  // namespace
