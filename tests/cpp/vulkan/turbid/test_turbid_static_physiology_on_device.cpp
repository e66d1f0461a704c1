// The turbid static physiology on the device: the pass gives the shared
// host assembly's state for every owner kind, and the process stages and
// commits through the shared driver, refusing as it should with the scene
// left as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "../../common/turbid/processes/turbid_process_requests.h"
#include "../lavapipe_device.h"
#include "../scene_fixture.h"
#include "committed_turbid_state.h"
#include "../shader_directory.h"
#include "../thrown_message.h"
#include "common/turbid/processes/turbid_static_physiology_process.h"
#include "common/turbid/processes/turbid_static_physiology_state.h"
#include "vulkan/processes/vulkan_turbid_process_backend.h"
#include "vulkan/processes/vulkan_turbid_static_physiology.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/turbid/turbid_state_buffers.h"

namespace {

using namespace tarn;
using backend::OwnedTurbidStaticPhysiologyRequest;
using backend::TurbidDomainStorage;
using backend::TurbidStateCandidate;
using vulkan::VulkanSceneManager;
using F = backend::TurbidStateField;

// Checks the device pass against the host assembly sample by sample, then runs the whole process
// and looks at what the scene's store holds afterwards. The fixture commits a radiation state
// first, and its token goes into the requests that fill makes. A successful run puts the
// physiology state in its place under the same identifier, so radiation.state_id finds a radiation
// state before run_process and a physiology state after it. Refusals are matched by their exact
// message, together with the stored tokens, counters or output that must not have changed.
constexpr uint64_t kDomain = 7;
constexpr uint64_t kKey = 77;
// Samples lie owner after owner, so the tests find an owner's first sample at a multiple of this:
// 0, 43 and 86.
constexpr uint32_t kBudget = 43;  // three owners: 129 samples, two workgroups

class TurbidStaticPhysiologyOnDevice : public vulkan_test::LavapipeTest {
protected:
    // Three owners: a fluorescent leaf of the Scope-type model, a Jmax-model
    // leaf without fluorescence and an inactive owner; a radiation state of
    // random light committed for them.
    VulkanSceneManager scene{context(), vulkan_test::module_trace_shader()};
    // The domain as handed to the commit; requests are filled from the scene's own resident
    // instead, through committed().
    TurbidDomainStorage::Resident resident = test::make_resident(kDomain, kKey, 3, kBudget);
    turbid::TurbidStateToken radiation;
    OwnedTurbidStaticPhysiologyRequest request;

    void SetUp() override {
        // The commit has to come before fill, which reads both the token returned here and the
        // resident the scene holds afterwards.
        radiation = vulkan_test::commit_walk_scene_state(scene, resident, [](TurbidStateCandidate& c) {
            // A fixed seed repeats the same light on each run, so a mismatch at a given sample can
            // be reproduced.
            std::mt19937 rng(5);
            std::uniform_real_distribution<float> u(0.0f, 1.0f);
            for (std::size_t k = 0; k < c.p_sun.size(); ++k) {
                c.p_sun[k] = u(rng);
                c.sunlit[F::kApar][k] = 1500.0f * u(rng);
                c.shaded[F::kApar][k] = 300.0f * u(rng);
            }
        });
        fill(request);
    }

    // Owner 0 keeps what the shared helper gives it; owners 1 and 2 are changed here. run_process
    // calls this again on the process's own request, so it must depend on nothing but the
    // committed scene and the token.
    void fill(OwnedTurbidStaticPhysiologyRequest& r) const {
        test::fill_static_physiology_request(r, committed(), radiation);
        // The values are matched to the record's fields by position, so reordering those fields
        // would change this leaf without any error here.
        r.owners[1] = {90.0f, 150.0f, 1.2f, 8.0f, 0.02f, 0.4f, 1, 0, 305.0f, 298.0f, 1};
        r.owners[2].active = 0;
        // A value to recognise later: the first test expects exactly 310 at sample 86, because an
        // inactive owner is not solved.
        r.owners[2].temperature_sunlit = 310.0f;
        // The view is set after the owner edits and the fingerprint is taken from the view, so
        // these steps must stay in this order.
        r.set_view();
        r.view.environment_fingerprint = backend::turbid_static_physiology_fingerprint(r.view);
    }

    const TurbidDomainStorage::Resident& committed() const { return scene.turbid_domains().resident(kDomain); }
    const backend::OwnedTurbidState& radiation_state() const {
        return scene.turbid_residency().states.states.at(radiation.state_id);
    }

    // Runs the same assembly function as the host side and replaces only the solve, through the
    // callback. A difference between the two results therefore comes from the device pass and not
    // from the preparation. The radiation values are read from the buffers of the committed state,
    // which must still be resident.
    TurbidStateCandidate on_device(const OwnedTurbidStaticPhysiologyRequest& r) {
        const Buffer& values = *scene.turbid_state_buffers(radiation.state_id)->values;
        return backend::assemble_turbid_static_physiology_state(
            committed(), r, radiation_state(),
            [&](backend::TurbidStaticPhysiologyAssembly& a) {
                vulkan::solve_turbid_static_physiology_on_device(scene, values, a);
            });
    }

    // The edit runs after fill, so the view and the fingerprint are not made again for it. An
    // exception from the process passes through to the caller.
    void run_process(const std::function<void(OwnedTurbidStaticPhysiologyRequest&)>& edit = {}) {
        vulkan::VulkanTurbidStaticPhysiologyBackend b(scene, "turbid");
        backend::run_turbid_static_physiology_process(
            b, kDomain,
            {[&](const TurbidDomainStorage::Resident&, OwnedTurbidStaticPhysiologyRequest& parsed) {
                 // The resident offered by the process is ignored, since fill reads the same
                 // domain from the scene.
                 fill(parsed);
                 if (edit) edit(parsed);
             },
             backend::run_step_in_place, [](const auto&, const auto&, const auto&) {}});
    }

    using Buffer = vulkan::Buffer;
};

TEST_F(TurbidStaticPhysiologyOnDevice, ThePassGivesTheHostAssemblysState) {
    const TurbidStateCandidate host = backend::assemble_turbid_static_physiology_state(committed(), request,
                                                                                        radiation_state());
    const TurbidStateCandidate device = on_device(request);
    EXPECT_EQ(device.owner_formulations, (std::vector<uint8_t>{0, 1, 0}));
    // Compared without tolerance, unlike the fields below.
    EXPECT_EQ(device.p_sun, host.p_sun);
    const std::size_t n = resident.accepted.samples.size();
    // Stops the test here if the layout is not 3 * 43 samples, since the fixed indices further
    // down rely on it.
    ASSERT_EQ(n, 129u);
    for (std::size_t f = 0; f < backend::kTurbidStateFieldCount; ++f) {
        for (std::size_t k = 0; k < n; ++k) {
            for (const auto& [d, h] :
                 {std::pair{&device.sunlit, &host.sunlit}, std::pair{&device.shaded, &host.shaded}}) {
                const float want = h->fields[f][k], got = d->fields[f][k];
                // The tolerance is relative: a value of 1000 may differ by about 0.01. Where the
                // host gives 0, only the 1e-30 floor is left, so the device must give zero as
                // well.
                EXPECT_NEAR(got, want, 1e-5f * std::fabs(want) + 1e-30f) << "field " << f << " sample " << k;
            }
        }
    }
    EXPECT_EQ(device.sunlit.converged, host.sunlit.converged);
    EXPECT_EQ(device.shaded.converged, host.shaded.converged);
    // The inactive owner keeps its temperatures and reports nothing; the others do.
    EXPECT_EQ(device.sunlit[F::kTemperature][2 * kBudget], 310.0f);
    EXPECT_EQ(device.sunlit[F::kAn][2 * kBudget], 0.0f);
    // Sample 0 belongs to the fluorescent leaf and sample 43 to the Jmax-model leaf, which must
    // report exactly zero.
    EXPECT_GT(device.sunlit[F::kPhiF][0], 0.0f);
    EXPECT_EQ(device.sunlit[F::kPhiF][kBudget], 0.0f);
}

// Needs no device: the check takes the words as a plain vector, one for each owner.
TEST(TurbidPhysiologyFormulations, WordsMustBeTheOwnersFormulations) {
    OwnedTurbidStaticPhysiologyRequest r;
    r.owners = {{}, {}};
    r.owners[1].formulation = 1;
    // Each array gets one entry for each of the two owners before the view is set over them.
    r.co2 = r.relative_humidity = r.pressure = r.oxygen = r.vapor_pressure = {0.0f, 0.0f};
    r.set_view();
    EXPECT_NO_THROW(vulkan::check_turbid_physiology_formulations({0, 1}, r.view));
    // In turn: a word still at its preset, a valid word that is wrong for owner 1, a word that is
    // neither formulation, and one word for two owners.
    for (const std::vector<uint32_t>& words :
         {std::vector<uint32_t>{0xFFFFFFFFu, 1}, std::vector<uint32_t>{0, 0}, std::vector<uint32_t>{0, 2},
          std::vector<uint32_t>{0}}) {
        EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>(
                      [&] { vulkan::check_turbid_physiology_formulations(words, r.view); }),
                  "Vulkan static physiology native formulation identity mismatch. No fallback was performed.");
    }
}

TEST_F(TurbidStaticPhysiologyOnDevice, TheProcessCommitsUnderTheRadiationStatesIdentifier) {
    // Held by value, because the run changes the scene's own counters.
    const backend::TurbidStateResidencyCounters before = scene.turbid_residency().state_counters;
    run_process();
    const backend::TurbidStateStorage& states = scene.turbid_residency().states;
    const uint64_t current = states.domain_index.at(kDomain);
    EXPECT_EQ(current, radiation.state_id);
    const backend::OwnedTurbidState& stored = states.states.at(current);
    EXPECT_EQ(stored.token.stage, turbid::TurbidWorkflowStage::kStaticPhysiology);
    // The identifier stays and the revision goes up by one, which is how the old radiation token
    // and the new state are told apart.
    EXPECT_EQ(stored.token.state_revision, radiation.state_revision + 1);
    EXPECT_EQ(scene.turbid_residency().state_counters.aggregate_download_count,
              before.aggregate_download_count + 1);
    EXPECT_NE(scene.turbid_state_buffers(current), nullptr);
}

TEST_F(TurbidStaticPhysiologyOnDevice, ARefusalOnTheDeviceLeavesTheStoresAsTheyWere) {
    // Returns the message of the refusal, or an empty string if nothing was thrown, so a run that
    // wrongly succeeds also fails the comparison at the call.
    const auto refused = [&](const std::function<void(OwnedTurbidStaticPhysiologyRequest&)>& edit) {
        // A full copy, since a reference would show the store after the run and compare it with
        // itself.
        const backend::TurbidStateStorage before = scene.turbid_residency().states;
        std::string message;
        try {
            run_process(edit);
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(scene.turbid_residency().states.states.size(), before.states.size());
        EXPECT_EQ(scene.turbid_residency().states.states.at(radiation.state_id).token, radiation);
        EXPECT_EQ(scene.turbid_residency().states.domain_index, before.domain_index);
        return message;
    };
    // One iteration is too few for these leaves to converge, so the run is refused after the solve
    // and not while the request is read.
    EXPECT_EQ(refused([](OwnedTurbidStaticPhysiologyRequest& r) { r.view.max_iterations = 1; }),
              "Vulkan Turbid static physiology did not converge. No fallback was performed.");
    run_process();  // the radiation token is still current
}

TEST_F(TurbidStaticPhysiologyOnDevice, APassThatReportsNoFormulationIsRefusedBeforeAnyState) {
    // A second scene whose pass converges every sample and leaves the
    // formulation words at their preset 0xFFFFFFFF.
    vulkan_test::ShaderDirectory shaders;
    shaders.put_module_shader("turbid_state.spv");
    // The probe is stored under the assembly pass's file name, so the scene loads it in place of
    // the real shader.
    shaders.put_probe("physiology_formulation_probe.spv", "turbid_physiology_assemble.spv");
    VulkanSceneManager probed{context(), shaders.trace_shader()};
    const turbid::TurbidStateToken token =
        vulkan_test::commit_walk_scene_state(probed, resident, [](TurbidStateCandidate&) {});
    const backend::TurbidStateResidencyCounters before = probed.turbid_residency().state_counters;
    vulkan::VulkanTurbidStaticPhysiologyBackend b(probed, "turbid");
    EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>([&] {
                  backend::run_turbid_static_physiology_process(
                      b, kDomain,
                      {[&](const TurbidDomainStorage::Resident& r, OwnedTurbidStaticPhysiologyRequest& parsed) {
                           // Filled from the resident passed in, because the fixture's fill would
                           // take the domain and token of the other scene.
                           test::fill_static_physiology_request(parsed, r, token);
                           parsed.set_view();
                           parsed.view.environment_fingerprint =
                               backend::turbid_static_physiology_fingerprint(parsed.view);
                       },
                       backend::run_step_in_place, [](const auto&, const auto&, const auto&) {}});
              }),
              "Vulkan static physiology native formulation identity mismatch. No fallback was performed.");
    EXPECT_EQ(probed.turbid_residency().states.states.at(token.state_id).token, token);
    // Neither counter may move: the refusal has to come before a new state is allocated, not only
    // before it is committed.
    EXPECT_EQ(probed.turbid_residency().state_counters.allocation_count, before.allocation_count);
    EXPECT_EQ(probed.turbid_residency().state_counters.commit_count, before.commit_count);
}

TEST_F(TurbidStaticPhysiologyOnDevice, ASourceOfAnotherStageIsRefusedBeforeThePass) {
    // The request names the radiation state; the source handed beside it is
    // the static-physiology state made from it.
    run_process();
    // After the run the same identifier leads to the physiology state; the assertion below makes
    // sure of that, or the refusal would prove nothing.
    const backend::OwnedTurbidState& physiology = scene.turbid_residency().states.states.at(radiation.state_id);
    ASSERT_EQ(physiology.token.stage, turbid::TurbidWorkflowStage::kStaticPhysiology);
    OwnedTurbidStaticPhysiologyRequest r;
    fill(r);  // a stage-1 token: the radiation state's
    vulkan::VulkanTurbidStaticPhysiologyBackend b(scene, "turbid");
    backend::TurbidStagedDeviceState device;
    EXPECT_EQ(vulkan_test::thrown_message<std::invalid_argument>(
                  [&] { backend::execute_turbid_static_physiology(b, committed(), r, physiology, &device); }),
              "StaticPhysiology requires a compatible radiation-state token");
    // The output must still be empty, which shows that no staged state was handed out.
    EXPECT_FALSE(device);
}

}  // namespace
