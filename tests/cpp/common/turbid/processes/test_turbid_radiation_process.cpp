#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../failure_message.h"
#include "../../process/fake_process_backend.h"
#include "common/turbid/processes/turbid_radiation_process.h"
#include "turbid_process_requests.h"

namespace {

using namespace tarn;
using backend::OwnedTurbidRadiationRequest;
using F = backend::TurbidStateField;

// Two optical turbid media over two instances, as the fake has them, and a
// leaf pass that records what it is asked.
struct Fixture {
    test::FakeProcessBackend scene;
    backend::TurbidDomainStorage::Resident resident = test::make_resident(1, 10, 2, 2);
    OwnedTurbidRadiationRequest request;
    std::vector<requests::LeafRRTRequest> calls;  // its arrays live only during the call
    std::vector<float> sky;

    Fixture() {
        scene.domains = {};
        test::add_resident(scene.domains, resident);
        test::fill_radiation_request(request, resident);
        // Face totals 2 (upper) and 1 (lower) in every band, no direct part, all sunlit.
        scene.leaf_pass = [this](const requests::LeafRRTRequest& q) {
            calls.push_back(q);
            sky.assign(q.sky_diffuse_radiance.data, q.sky_diffuse_radiance.data + q.sky_diffuse_radiance.size);
            const auto samples = static_cast<std::size_t>(q.n_leaf_samples());
            const auto cells = samples * static_cast<std::size_t>(q.n_bands);
            backend::TurbidLeafRRTResult r;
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
        backend::execute_turbid_radiation_field(f.scene, f.resident, f.request);
    ASSERT_EQ(f.calls.size(), 1u);
    const requests::LeafRRTRequest& q = f.calls[0];
    EXPECT_EQ(
        (std::vector<int64_t>{q.n_leaf_samples(), q.n_bands, q.active_medium_ids.size, q.rays_per_sample, q.max_depth}),
        (std::vector<int64_t>{4, 2, 4, 8, 4}));
    EXPECT_EQ(q.seed, 99u);
    EXPECT_FALSE(q.thermal_mode);
    EXPECT_EQ(q.sun_irradiance.data, f.request.direct_irradiance.data());
    EXPECT_EQ(q.sun_irradiance.size, 2);
    EXPECT_EQ((std::vector<float>{q.sun_direction.x, q.sun_direction.y, q.sun_direction.z}),
              (std::vector<float>{0.0f, 0.6f, 0.8f}));
    EXPECT_EQ(f.sky, f.request.sky_radiance);
    EXPECT_FALSE(q.sky_directional_table.present());
    EXPECT_FALSE(q.instance_lw_radiance.present());
    // Every sample absorbs 3 per band on the shaded branch, as much on the sunlit one (no direct part).
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(s.sunlit[F::kAbsorbedSwDirect][k], 6.0f);
        EXPECT_EQ(s.shaded[F::kAbsorbedSwDirect][k], 6.0f);
    }
}

TEST(TurbidRadiationProcess, StagingPublishesIntoACopyOfTheStore) {
    Fixture f;
    const backend::StagedTurbidRadiation staged =
        backend::stage_turbid_radiation(f.scene, f.resident, f.request);
    EXPECT_TRUE(f.scene.states.states.empty());
    EXPECT_EQ(staged.states.states.size(), 1u);
    EXPECT_EQ(staged.token.stage, turbid::TurbidWorkflowStage::kRadiation);
    ASSERT_EQ(staged.groups.size(), 2u);
    EXPECT_EQ(staged.groups[1].absorbed_sw_expected, (std::vector<double>{3.0, 3.0}));
}

TEST(TurbidRadiationProcess, AnUnbuiltSceneOrOneWithoutMediaIsRefusedBeforeTheTransport) {
    for (const bool built : {false, true}) {
        Fixture f;
        f.scene.built = built;
        f.scene.media = built ? 0 : 2;
        EXPECT_EQ(test::runtime_failure(
                      [&] { backend::execute_turbid_radiation_field(f.scene, f.resident, f.request); }),
                  "Fake Turbid radiation requires a built optical scene. No fallback was performed.");
        EXPECT_TRUE(f.calls.empty());
    }
}

// An owner's leaves lie in its transport instance: one past the scene's
// instances is refused as a negative one is, naming the id and the table.
TEST(TurbidRadiationProcess, AnOwnerOnAnInstanceTheSceneLacksIsRefusedBeforeTheTransport) {
    for (const int32_t instance : {2, 100000}) {
        Fixture f;
        f.request.owners[1].transport_instance_id = instance;
        EXPECT_EQ(test::failure([&] { backend::execute_turbid_radiation_field(f.scene, f.resident, f.request); }),
                  "Turbid radiation owner identity mismatch: transport_instance_id " + std::to_string(instance) +
                      " is past the scene's instances (owner 1, instances 2)");
        EXPECT_TRUE(f.calls.empty());
    }
}

}  // namespace
