/*
 * Runs the turbid radiation process on a small scene of two media, with a fake leaf transport in
 * place of ray tracing. The fake records the request it is handed and answers with constant face
 * totals, so the expected state follows from short sums. The process turns that answer into a
 * state candidate or, when staging, into a copy of the scene's store. The fixture puts the same
 * resident into the scene's store and into the calls under test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../common/failure_message.h"
#include "../../common/turbid/processes/turbid_process_requests.h"
#include "embree/embree_scene_manager.h"
#include "embree/turbid/turbid_radiation_process.h"

namespace {

using namespace tarn;
using backend::OwnedTurbidRadiationRequest;
using embree::EmbreeSceneManager;
using embree::TurbidLeafRRTResult;
using F = backend::TurbidStateField;

// Two optical turbid media over two triangle instances.
void make_scene(EmbreeSceneManager& s) {
    // The scene has one band while the recorded request carries two, so the transport's band count
    // comes from the request.
    s.set_num_bands(1);
    s.upload_spectral_params({0.3f});
    s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, kNoSurfaceModelId);
    s.set_optical_turbid_media({1.0f, 2.0f}, {0, 0}, {1, 1}, {0.1f, 0.1f}, {-1});
    for (int i = 0; i < 2; ++i)
        s.add_instance(s.add_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 2}}, 0, {}), 0, 0, float(i), 1);
    s.build();
}

struct Fixture {
    EmbreeSceneManager scene;
    backend::TurbidDomainStorage::Resident resident = test::make_resident(1, 10, 2, 2);
    OwnedTurbidRadiationRequest request;
    std::vector<requests::LeafRRTRequest> calls;  // its arrays live only during the call
    // Copied inside the call, because the sky pointer kept in `calls` may not be read once the
    // process has returned.
    std::vector<float> sky;

    Fixture() {
        make_scene(scene);
        backend::TurbidDomainStorage domains;
        test::add_resident(domains, resident);
        scene.install_turbid_domains(std::move(domains));
        test::fill_radiation_request(request, resident);
    }

    // Face totals 2 (upper) and 1 (lower) in every band, no direct part, all sunlit.
    embree::TurbidLeafRRTCall rrt() {
        // The callable holds this fixture's address, so the fixture must outlive it. Absorption
        // arrays have one entry per sample and band, here 4 x 2 = 8, and the sunlit probability
        // one per sample.
        return [this](const EmbreeSceneManager&, const requests::LeafRRTRequest& q) {
            calls.push_back(q);
            sky.assign(q.sky_diffuse_radiance.data, q.sky_diffuse_radiance.data + q.sky_diffuse_radiance.size);
            const auto samples = static_cast<std::size_t>(q.n_leaf_samples());
            const auto cells = samples * static_cast<std::size_t>(q.n_bands);
            TurbidLeafRRTResult r;
            r.absorbed_top.assign(cells, 2.0f);
            r.absorbed_bottom.assign(cells, 1.0f);
            r.direct_top.assign(cells, 0.0f);
            r.direct_bottom.assign(cells, 0.0f);
            r.sunlit_probability.assign(samples, 1.0f);
            return r;
        };
    }
};

TEST(TurbidRadiationProcess, TheTransportGetsTheRequestsSunSkyAndBudgets) {
    Fixture f;
    const backend::TurbidStateCandidate s =
        embree::execute_turbid_radiation_field(f.scene, f.resident, f.request, f.rrt());
    ASSERT_EQ(f.calls.size(), 1u);
    const requests::LeafRRTRequest& q = f.calls[0];
    EXPECT_EQ(
        (std::vector<int64_t>{q.n_leaf_samples(), q.n_bands, q.active_medium_ids.size, q.rays_per_sample, q.max_depth}),
        (std::vector<int64_t>{4, 2, 4, 8, 4}));
    EXPECT_EQ(q.seed, 99u);
    EXPECT_FALSE(q.thermal_mode);
    // The sun is compared by address, which shows that the request's own array is passed on; the
    // sky is compared by the values copied in the fake.
    EXPECT_EQ(q.sun_irradiance.data, f.request.direct_irradiance.data());
    EXPECT_EQ(q.sun_irradiance.size, 2);
    EXPECT_EQ((std::vector<float>{q.sun_direction.x, q.sun_direction.y, q.sun_direction.z}),
              (std::vector<float>{0.0f, 0.6f, 0.8f}));
    EXPECT_EQ(f.sky, f.request.sky_radiance);
    EXPECT_FALSE(q.sky_directional_table.present());
    EXPECT_FALSE(q.instance_lw_radiance.present());
    // Every sample absorbs 3 per band on the shaded branch, as much on the sunlit one (no direct part).
    for (std::size_t k = 0; k < 4; ++k) {
        // The two faces give 2 + 1 = 3 in a band, and the sum over the two bands is 6.
        EXPECT_EQ(s.sunlit[F::kAbsorbedSwDirect][k], 6.0f);
        EXPECT_EQ(s.shaded[F::kAbsorbedSwDirect][k], 6.0f);
    }
}

TEST(TurbidRadiationProcess, StagingPublishesIntoACopyOfTheStore) {
    Fixture f;
    const embree::StagedTurbidRadiation staged =
        embree::stage_turbid_radiation(f.scene, f.resident, f.request, f.rrt());
    // Staging leaves the scene's own store without a state; the new one is found in the returned
    // copy.
    EXPECT_TRUE(f.scene.turbid_residency().states.states.empty());
    EXPECT_EQ(staged.states.states.size(), 1u);
    EXPECT_EQ(staged.token.stage, turbid::TurbidWorkflowStage::kRadiation);
    ASSERT_EQ(staged.groups.size(), 2u);
    EXPECT_EQ(staged.groups[1].absorbed_sw_expected, (std::vector<double>{3.0, 3.0}));
}

TEST(TurbidRadiationProcess, AnUnbuiltSceneOrOneWithoutMediaIsRefusedBeforeTheTransport) {
    Fixture f;
    const std::string message = "Embree Turbid radiation requires a built optical scene. No fallback was performed.";
    EmbreeSceneManager unbuilt;
    EXPECT_EQ(
        test::runtime_failure([&] { embree::execute_turbid_radiation_field(unbuilt, f.resident, f.request, f.rrt()); }),
        message);
    // Built like the fixture's scene but without the media call, so the missing media are the
    // reason for this refusal.
    EmbreeSceneManager no_media;
    no_media.set_num_bands(1);
    no_media.upload_spectral_params({0.3f});
    no_media.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, kNoSurfaceModelId);
    no_media.add_instance(no_media.add_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 2}}, 0, {}), 0, 0, 0, 1);
    no_media.build();
    EXPECT_EQ(test::runtime_failure(
                  [&] { embree::execute_turbid_radiation_field(no_media, f.resident, f.request, f.rrt()); }),
              message);
    // An empty list shows that both refusals came before the transport was called.
    EXPECT_TRUE(f.calls.empty());
}

}  // namespace
