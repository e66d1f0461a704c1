#include "embree/integrators/turbid_leaf_rrt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "embree/integrators/leaf_rrt_ray_sampling.h"
#include "thermal_canopy_fixture.h"

namespace {

using namespace tarn;
using embree::EmbreeSceneManager;
using embree::TurbidLeafRRTParams;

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
    std::vector<float> positions, normals;
    std::vector<int32_t> media, keys;
    for (int k = 0; k < 24; ++k) {
        positions.insert(positions.end(), {0.4f * k, 9.0f - 0.35f * k, 0.6f + 0.08f * k});
        normals.insert(normals.end(), {std::sin(0.3f * k), 0.2f, 1.0f});
        media.push_back(0);
        keys.push_back(test::kCanopySlabInstance);
    }
    const float sun[2] = {800.0f, 600.0f}, sky[2] = {30.0f, 40.0f};
    TurbidLeafRRTParams q;
    q.positions = positions.data();
    q.normals = normals.data();
    q.medium_ids = media.data();
    q.instance_ids = keys.data();
    q.n_leaf_samples = 24;
    q.n_bands = 2;
    q.rays_per_sample = 8;
    q.max_depth = 8;
    q.seed = 0x123456789abcdefull;
    q.sun_irradiance = sun;
    q.sky_diffuse_radiance = sky;
    q.sun_direction = {0.3f, 0.1f, 0.9f};
    const auto one = embree::run_turbid_leaf_rrt_cpu(s, q, 1), eight = embree::run_turbid_leaf_rrt_cpu(s, q, 8);
    EXPECT_EQ(one.absorbed_top, eight.absorbed_top);
    EXPECT_EQ(one.absorbed_bottom, eight.absorbed_bottom);
    EXPECT_EQ(one.direct_top, eight.direct_top);
    EXPECT_EQ(one.direct_bottom, eight.direct_bottom);
    EXPECT_EQ(one.sunlit_probability, eight.sunlit_probability);
    EXPECT_TRUE(all_finite(one.absorbed_top) && all_finite(one.absorbed_bottom));
    q.seed = 7;
    EXPECT_NE(embree::run_turbid_leaf_rrt_cpu(s, q, 2).absorbed_top, one.absorbed_top);
}

TEST(TurbidLeafRRT, EmptyRequestsStartNoWork) {
    EmbreeSceneManager s;
    test::make_thermal_canopy(s);
    TurbidLeafRRTParams q;
    q.n_bands = 3;
    auto r = embree::run_turbid_leaf_rrt_cpu(s, q);
    EXPECT_TRUE(r.absorbed_top.empty() && r.sunlit_probability.empty());
    const float p[3] = {1, 1, 1}, n[3] = {0, 0, 1};
    const int32_t m = 0;
    q.positions = p;
    q.normals = n;
    q.medium_ids = &m;
    q.n_leaf_samples = 1;
    q.n_bands = 0;
    r = embree::run_turbid_leaf_rrt_cpu(s, q);
    EXPECT_TRUE(r.absorbed_top.empty());
    EXPECT_EQ(r.sunlit_probability, std::vector<float>{0.0f});
    q.n_bands = -1;
    EXPECT_THROW(embree::run_turbid_leaf_rrt_cpu(s, q), std::invalid_argument);
}

// The direct sun of a leaf near the top of a slab that spans a tile repeated
// many times: the sun segment leaves the slab, then the scene, and sees the
// sun through Beer-Lambert attenuation over the leaf's depth (the segment
// budget is not spent on wraps through the empty tiles above).
TEST(TurbidLeafRRT, DirectSunThroughTheTopOfASlabRepeatedManyTimes) {
    EmbreeSceneManager s;
    test::make_thermal_canopy(s);
    s.set_repetitive(1000, 10.0f, 10.0f);
    const float p[3] = {5.0f, 5.0f, 2.3f}, n[3] = {0, 0, 1}, sun[2] = {800.0f, 600.0f};
    const int32_t m = 0, key = test::kCanopySlabInstance;
    TurbidLeafRRTParams q;
    q.positions = p;
    q.normals = n;
    q.medium_ids = &m;
    q.instance_ids = &key;
    q.n_leaf_samples = 1;
    q.n_bands = 2;
    q.rays_per_sample = 1;
    q.max_depth = 1;
    q.sun_irradiance = sun;
    q.sun_direction = {0.5f, 0.0f, 0.8660254f};
    const auto r = embree::run_turbid_leaf_rrt_cpu(s, q);
    // LAD 1 of spherical leaves: extinction 0.5; depth 0.2 m.
    EXPECT_NEAR(r.sunlit_probability[0], std::exp(-0.5f * 0.2f / 0.8660254f), 1e-3f);
}

// Panels above a point: a diffuse transmitter passes T of the sun and counts
// as blocking; a material that cannot be evaluated leaves the segment NaN
// and ends a walk that meets it with NaN (it never looks valid).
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
    TurbidLeafRRTParams q;
    q.n_bands = 1;
    q.max_depth = 4;
    const float sky = 10.0f;
    q.sky_diffuse_radiance = &sky;
    const embree::LeafRRTRun run = embree::make_leaf_rrt_run(s, q);
    const transport::ActiveTurbidMedia none;
    const auto up = embree::leaf_rrt_trace_segment(run, {0, 0, 1}, 0, {0, 0, 0}, none);
    EXPECT_TRUE(up.blocked);
    EXPECT_FLOAT_EQ(up.surface_transmittance, 0.3f);
    EXPECT_EQ(up.turbid_transmittance, 1.0f);
    const auto side = embree::leaf_rrt_trace_segment(run, {1, 0, 0}, 0, {0, 0, 0}, none);
    EXPECT_FALSE(side.blocked);
    EXPECT_EQ(side.surface_transmittance, 1.0f);
    EXPECT_TRUE(std::isnan(embree::leaf_rrt_trace_segment(run, {0, 0, -1}, 0, {0, 0, 0}, none).surface_transmittance));
    RNG rng;
    rng.seed(1, 1);
    uint32_t fault = 0;
    EXPECT_EQ(embree::leaf_rrt_sample_ray(run, 0, rng, {0, 0, 0}, {1, 0, 0}, none, fault), sky);  // escapes at once
    EXPECT_TRUE(std::isnan(embree::leaf_rrt_sample_ray(run, 0, rng, {0, 0, 0}, {0, 0, -1}, none, fault)));
    q.max_depth = 0;
    EXPECT_EQ(embree::leaf_rrt_sample_ray(embree::make_leaf_rrt_run(s, q), 0, rng, {0, 0, 0}, {1, 0, 0}, none, fault),
              0.0f);
    EXPECT_EQ(fault, 0u);
}

}  // namespace
