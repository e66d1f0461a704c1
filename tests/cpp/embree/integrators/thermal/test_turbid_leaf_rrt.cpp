#include "embree/integrators/thermal/turbid_leaf_rrt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../thermal_canopy_fixture.h"
#include "common/contract/compiler_field_program_requirements.h"
#include "common/geometry/constants.h"
#include "embree/integrators/thermal/leaf_rrt_ray_sampling.h"

namespace {

using namespace tarn;
using embree::EmbreeSceneManager;
using requests::LeafRRTRequest;

// Leaf samples as a request: positions and normals by rows, one medium and
// key each, no listed active media.
struct LeafSamples {
    std::vector<float> positions, normals;
    std::vector<int32_t> media, keys, offsets{0};

    void add(float3 p, float3 n, int32_t medium, int32_t key) {
        positions.insert(positions.end(), {p.x, p.y, p.z});
        normals.insert(normals.end(), {n.x, n.y, n.z});
        media.push_back(medium);
        keys.push_back(key);
        offsets.push_back(0);
    }
    LeafRRTRequest request(int32_t bands) const {
        const auto n = static_cast<int64_t>(media.size());
        LeafRRTRequest q;
        q.positions = {positions.data(), 3 * n, 2, {n, 3, 0}};
        q.normals = {normals.data(), 3 * n, 2, {n, 3, 0}};
        q.medium_ids = test::values(media.data(), n);
        q.instance_ids = test::values(keys.data(), n);
        q.active_medium_offsets = test::values(offsets.data(), n + 1);
        q.active_medium_ids = q.active_instance_ids = test::values<int32_t>(nullptr, 0);
        q.n_bands = bands;
        return q;
    }
};

bool all_finite(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// Every (sample, band, ray) has its own stream from the seed: the thread
// count changes no bit, and another seed changes the estimate.
TEST(TurbidLeafRRT, ResultsDependOnTheSeedOnlyNotOnTheThreadCount) {
    EmbreeSceneManager s;
    test::make_thermal_canopy(s);
    LeafSamples samples;
    for (int k = 0; k < 24; ++k)
        samples.add({0.4f * k, 9.0f - 0.35f * k, 0.6f + 0.08f * k}, {std::sin(0.3f * k), 0.2f, 1.0f}, 0,
                    test::kCanopySlabInstance);
    const float sun[2] = {800.0f, 600.0f}, sky[2] = {30.0f, 40.0f};
    LeafRRTRequest q = samples.request(2);
    q.rays_per_sample = 8;
    q.max_depth = 8;
    q.seed = 0x123456789abcdefull;
    q.sun_irradiance = test::values(sun, 2);
    q.sky_diffuse_radiance = test::values(sky, 2);
    q.sun_direction = {0.3f, 0.1f, 0.9f};
    const auto run = [&](int threads) {
        LeafRRTRequest r = q;
        r.num_threads = threads;
        return embree::run_turbid_leaf_rrt_cpu(s, r);
    };
    const auto one = run(1), eight = run(8);
    EXPECT_EQ(one.absorbed_top, eight.absorbed_top);
    EXPECT_EQ(one.absorbed_bottom, eight.absorbed_bottom);
    EXPECT_EQ(one.direct_top, eight.direct_top);
    EXPECT_EQ(one.direct_bottom, eight.direct_bottom);
    EXPECT_EQ(one.sunlit_probability, eight.sunlit_probability);
    EXPECT_TRUE(all_finite(one.absorbed_top) && all_finite(one.absorbed_bottom));
    q.seed = 7;
    EXPECT_NE(run(2).absorbed_top, one.absorbed_top);
}

TEST(TurbidLeafRRT, EmptyRequestsStartNoWorkAndBandlessOnesAreRefused) {
    EmbreeSceneManager s;
    test::make_thermal_canopy(s);
    LeafSamples none;
    const auto r = embree::run_turbid_leaf_rrt_cpu(s, none.request(3));
    EXPECT_TRUE(r.absorbed_top.empty() && r.sunlit_probability.empty());
    LeafSamples one;
    one.add({1, 1, 1}, {0, 0, 1}, 0, test::kCanopySlabInstance);
    for (const int32_t bands : {0, -1}) EXPECT_THROW(embree::run_turbid_leaf_rrt_cpu(s, one.request(bands)), std::runtime_error);
}

// Both leaf-transport entries, the module's and the turbid processes' own,
// refuse a medium scene that was never built before they trace it.
TEST(TurbidLeafRRT, BothEntriesRefuseAnUnbuiltScene) {
    EmbreeSceneManager s;
    s.set_num_bands(1);
    s.upload_spectral_params({0.4f});
    s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, kNoSurfaceModelId);
    s.set_optical_turbid_media({1.0f}, {0}, {1}, {0.0f}, {0});
    s.add_instance(test::add_box_mesh(s, {0, 0, 0}, {1, 1, 1}, 0), 0, 0, 0, 1);
    LeafSamples one;
    one.add({0.5f, 0.5f, 0.5f}, {0, 0, 1}, 0, 0);
    for (const auto entry : {&embree::run_turbid_leaf_rrt_cpu, &embree::run_turbid_leaf_rrt_in_process_cpu}) {
        try {
            entry(s, one.request(1));
            ADD_FAILURE() << "an unbuilt scene was traced";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Embree: build the scene before turbid leaf reverse transport");
        }
    }
}

// In longwave each face reports the irradiance that reaches it, whatever the
// leaf material's shortwave optics (absorptance 0.3 in band 0 here): inside
// an isothermal black enclosure (sky, surfaces and leaves all of radiance L,
// emissivity 1) every walk returns L, so both faces see pi L exactly. The
// caller takes the leaf's emissivity of it, once.
TEST(TurbidLeafRRT, LongwaveFacesReportTheIncidentIrradiance) {
    EmbreeSceneManager s;
    test::make_thermal_canopy(s);
    LeafSamples leaves;
    for (int k = 0; k < 4; ++k) leaves.add({2.5f + k, 4.0f, 0.8f + 0.4f * k}, {0.3f * k, 0.0f, 1.0f}, 0, test::kCanopySlabInstance);
    const float radiance = 120.0f;
    const std::vector<float> lw(static_cast<std::size_t>(s.num_instances()), radiance), black(lw.size(), 1.0f);
    LeafRRTRequest q = leaves.request(1);
    q.rays_per_sample = 16;
    q.max_depth = 4;
    q.thermal_mode = true;
    q.sky_diffuse_radiance = test::values(&radiance, 1);
    q.instance_lw_radiance = test::values(lw.data(), static_cast<int64_t>(lw.size()));
    q.instance_emissivity = test::values(black.data(), static_cast<int64_t>(black.size()));
    const auto r = embree::run_turbid_leaf_rrt_cpu(s, q);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(r.absorbed_top[k], kPi * radiance, 1e-3f) << k;
        EXPECT_NEAR(r.absorbed_bottom[k], kPi * radiance, 1e-3f) << k;
    }
}

// The direct sun of a leaf near the top of a slab that spans a tile repeated
// many times: the sun segment leaves the slab, then the scene, and sees the
// sun through Beer-Lambert attenuation over the leaf's depth (the segment
// budget is not spent on wraps through the empty tiles above).
TEST(TurbidLeafRRT, DirectSunThroughTheTopOfASlabRepeatedManyTimes) {
    EmbreeSceneManager s;
    test::make_thermal_canopy(s);
    s.set_repetitive(1000, 10.0f, 10.0f);
    const float sun[2] = {800.0f, 600.0f};
    LeafSamples leaf;
    leaf.add({5.0f, 5.0f, 2.3f}, {0, 0, 1}, 0, test::kCanopySlabInstance);
    LeafRRTRequest q = leaf.request(2);
    q.rays_per_sample = 1;
    q.max_depth = 1;
    q.sun_irradiance = test::values(sun, 2);
    q.sun_direction = {0.5f, 0.0f, 0.8660254f};
    const auto r = embree::run_turbid_leaf_rrt_cpu(s, q);
    // LAD 1 of spherical leaves: extinction 0.5; depth 0.2 m.
    EXPECT_NEAR(r.sunlit_probability[0], std::exp(-0.5f * 0.2f / 0.8660254f), 1e-3f);
}

// A 2 m slab of LAI 3 (spherical leaves, extinction 0.75 per metre) that
// fills a 10 m tile repeated 20 times, its box ending at the tile walls.
void make_tile_slab(EmbreeSceneManager& s) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.3f, 0.3f, 0.2f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    s.set_optical_turbid_media({1.5f}, {0}, {1}, {0.0f}, {0});
    s.add_instance(test::add_box_mesh(s, {0, 0, 0}, {10, 10, 2}, 0), 0, 0, 0, 1);
    s.set_repetitive(20, 10.0f, 10.0f);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x3, false, 1, std::string(64, 'a')));
    s.build();
}

// Leaves within the rounding bound of their coordinates of the slab's top
// face, or on it, and of the tile wall on the sun's side: the step toward the
// sun leaves the slab's box, and the segment starts with the media found
// there (back inside the tile), so the sun is attenuated over the leaf's
// depth alone.
TEST(TurbidLeafRRT, DirectSunOfLeavesAStepFromTheTopFaceOrTheTileWall) {
    EmbreeSceneManager s;
    make_tile_slab(s);
    const float sun = 1000.0f;
    const float3 u{0.5f, 0.0f, 0.8660254f};
    struct Case {
        const char* name;
        float3 position;
        float depth;  // below the top face
    } cases[] = {
        {"inside", {5.0f, 5.0f, 1.0f}, 1.0f},
        {"top face", {5.0f, 5.0f, 2.0f - 1e-6f}, 1e-6f},
        {"sun-side tile wall", {10.0f - 1e-6f, 5.0f, 1.0f}, 1.0f},
        {"both", {10.0f - 1e-6f, 5.0f, 2.0f - 1e-6f}, 1e-6f},
        {"on the top face", {5.0f, 5.0f, 2.0f}, 0.0f},
    };
    LeafSamples leaves;
    for (const Case& c : cases) leaves.add(c.position, {0, 0, 1}, 0, 0);
    LeafRRTRequest q = leaves.request(1);
    q.rays_per_sample = 1;
    q.max_depth = 1;
    q.sun_irradiance = test::values(&sun, 1);
    q.sun_direction = u;
    const auto r = embree::run_turbid_leaf_rrt_cpu(s, q);
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_NEAR(r.sunlit_probability[k], std::exp(-0.75f * cases[k].depth / u.z), 1e-3f) << cases[k].name;

    // The diffuse rays start the same way: under the sky alone, the upper face
    // of a leaf at the top face sees the sky over its whole hemisphere and
    // absorbs its absorptance (1 - 0.3 - 0.2) of pi L.
    const float sky = 10.0f;
    q.sun_irradiance = test::values<float>(nullptr, 0);
    q.sky_diffuse_radiance = test::values(&sky, 1);
    q.rays_per_sample = 16;
    const auto diffuse = embree::run_turbid_leaf_rrt_cpu(s, q);
    for (const std::size_t k : {1, 3, 4})
        EXPECT_NEAR(diffuse.absorbed_top[k], kPi * sky * 0.5f, 1e-2f) << cases[k].name;
}

// Panels above a point: a diffuse transmitter is a shadow for the sun's beam
// (what it transmits reaches the point through the walks) and counts as
// blocking; a material that cannot be evaluated leaves the segment NaN and
// ends a walk that meets it with NaN (it never looks valid).
TEST(LeafRRTRaySampling, TranslucentAndUnevaluableSurfaces) {
    EmbreeSceneManager s;
    s.set_num_bands(1);
    s.upload_spectral_params({0.4f, 0.4f, 0.3f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    s.add_material(MaterialType::Lambertian, -1, EnergyPolicy::Reject, kNoSurfaceModelId);  // no closure
    s.add_instance(test::add_square_mesh(s, 1.0f, 5.0f, 0), 0, 0, 0, 1);
    s.add_instance(test::add_square_mesh(s, -1.0f, 5.0f, 1), 0, 0, 0, 1);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x1, false, 1, std::string(64, 'a')));
    s.build();
    LeafRRTRequest q;
    q.n_bands = 1;
    q.max_depth = 4;
    const float sky = 10.0f;
    q.sky_diffuse_radiance = test::values(&sky, 1);
    const embree::LeafRRTRun run = embree::make_leaf_rrt_run(s.rays("turbid leaf reverse transport"), q);
    const transport::ActiveTurbidMedia none;
    const auto up = transport::leaf_rrt_trace_segment(run.walk, {0, 0, 1}, 0, {0, 0, 0}, none);
    EXPECT_TRUE(up.blocked);
    EXPECT_EQ(up.visibility, 0.0f);
    EXPECT_EQ(up.turbid_transmittance, 1.0f);
    const auto side = transport::leaf_rrt_trace_segment(run.walk, {1, 0, 0}, 0, {0, 0, 0}, none);
    EXPECT_FALSE(side.blocked);
    EXPECT_EQ(side.visibility, 1.0f);
    EXPECT_TRUE(std::isnan(transport::leaf_rrt_trace_segment(run.walk, {0, 0, -1}, 0, {0, 0, 0}, none).visibility));
    RNG rng;
    rng.seed(1, 1);
    uint32_t fault = 0;
    EXPECT_EQ(transport::leaf_rrt_sample_ray(run.walk, 0, rng, {0, 0, 0}, {1, 0, 0}, none, fault), sky);  // escapes at once
    EXPECT_TRUE(std::isnan(transport::leaf_rrt_sample_ray(run.walk, 0, rng, {0, 0, 0}, {0, 0, -1}, none, fault)));
    q.max_depth = 0;
    const embree::LeafRRTRun shallow = embree::make_leaf_rrt_run(s.rays("turbid leaf reverse transport"), q);
    EXPECT_EQ(transport::leaf_rrt_sample_ray(shallow.walk, 0, rng, {0, 0, 0}, {1, 0, 0}, none, fault), 0.0f);
    EXPECT_EQ(fault, 0u);
}

}  // namespace
