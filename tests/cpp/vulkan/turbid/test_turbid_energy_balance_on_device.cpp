// The turbid energy balance's passes on the device: kept there from the
// first pass to the last, they reach the state, fluxes and convergence of the
// same passes over the host arrays with the processor's element kernels. They
// write the new state on the device, which the commit installs without an
// upload.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../../common/turbid/processes/turbid_process_requests.h"
#include "../lavapipe_device.h"
#include "../scene_fixture.h"
#include "committed_turbid_state.h"
#include "../float_words.h"
#include "../thrown_message.h"
#include "common/turbid/processes/turbid_energy_balance_coupling.h"
#include "common/turbid/processes/turbid_energy_balance_process.h"
#include "common/turbid/turbid_state_packing.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/processes/vulkan_turbid_process_backend.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/turbid/turbid_state_buffers.h"

namespace {

using namespace tarn;
using backend::OwnedTurbidEnergyBalanceRequest;
using backend::TurbidCouplingKernel;
using backend::TurbidDomainStorage;
using backend::TurbidStateCandidate;
using vulkan::VulkanSceneManager;
using F = backend::TurbidStateField;

constexpr uint64_t kDomain = 7;
constexpr uint32_t kBudget = 43;  // three owners: 129 samples, two workgroups

// The processor's element kernels over the coupling's host arrays.
void run_on_processor(backend::TurbidEnergyBalanceCoupling& c, TurbidCouplingKernel kernel) {
    for (std::size_t k = 0; k < c.n; ++k) {
        if (kernel == TurbidCouplingKernel::kSolve)
            backend::solve_turbid_coupling_sample(c, k);
        else
            backend::close_turbid_coupling_sample(c, k);
    }
}

// The device backend with a fixed incident longwave per sample that grows
// with what its owner's instance emits, so that the coupling iterates, and
// the processor's element kernels.
class FixedLongwave final : public vulkan::VulkanTurbidProcessBackend {
public:
    explicit FixedLongwave(VulkanSceneManager& scene) : VulkanTurbidProcessBackend(scene, "turbid") {}

    backend::TurbidLeafRRTResult trace_leaf_rrt(const requests::LeafRRTRequest& q) const override {
        const requests::FloatArray& emitted = q.instance_lw_radiance;
        instance_radiance.assign(emitted.data, emitted.data + emitted.size);
        ++passes;
        backend::TurbidLeafRRTResult r;
        for (int32_t k = 0; k < q.n_leaf_samples(); ++k) {
            const float emitted = instance_radiance[static_cast<std::size_t>(q.instance_ids.data[k])];
            r.absorbed_top.push_back(180.0f + 10.0f * static_cast<float>(k % 5) + 0.5f * emitted);
            r.absorbed_bottom.push_back(150.0f + static_cast<float>(k % 3));
        }
        return r;
    }
    // Each pass through the two calls above and below, over the host arrays.
    std::unique_ptr<backend::TurbidCouplingPasses> coupling_passes(
        backend::TurbidEnergyBalanceCoupling& c) const override {
        return backend::TurbidProcessBackend::coupling_passes(c);
    }
    void run_coupling_kernel(backend::TurbidEnergyBalanceCoupling& c, TurbidCouplingKernel kernel) const override {
        run_on_processor(c, kernel);
    }

    mutable std::vector<float> instance_radiance;  // of the last pass
    mutable int passes = 0;
};

class TurbidEnergyBalanceOnDevice : public vulkan_test::LavapipeTest {
protected:
    // Owners on instances 0 to 2 (instance 3 free): an active leaf, an
    // inactive one and one that loses heat to the ground; a source state
    // whose sunlit leaves carry no temperature (0 K, as radiation leaves
    // them) and whose shaded ones do.
    VulkanSceneManager scene{context(), vulkan_test::module_trace_shader()};
    TurbidDomainStorage::Resident resident = test::make_resident(kDomain, 77, 3, kBudget);
    turbid::TurbidStateToken source;
    OwnedTurbidEnergyBalanceRequest request;

    void SetUp() override {
        source = vulkan_test::commit_walk_scene_state(scene, resident, [](TurbidStateCandidate& c) {
            std::mt19937 rng(3);
            std::uniform_real_distribution<float> u(0.0f, 1.0f);
            for (std::size_t k = 0; k < c.p_sun.size(); ++k) {
                c.p_sun[k] = u(rng);
                c.sunlit[F::kTemperature][k] = 0.0f;
                c.shaded[F::kTemperature][k] = 290.0f + 10.0f * u(rng);
                c.sunlit[F::kAbsorbedSwDirect][k] = 400.0f * u(rng);
                c.shaded[F::kAbsorbedSwDirect][k] = 80.0f * u(rng);
            }
        });
        test::fill_energy_balance_request(request, committed(), source);
        request.owner_parameters[1].active = 0;
        request.owner_parameters[2].emissivity = 0.9f;
        request.owner_parameters[2].ground_heat = 5.0f;
        request.owner_parameters[2].ground_heat_fraction = 0.1f;
        for (auto& o : request.owner_parameters) o.transport_medium_id = 0;
        request.set_view();
    }

    const TurbidDomainStorage::Resident& committed() const { return scene.turbid_domains().resident(kDomain); }

    TurbidStateCandidate run(FixedLongwave& b) {
        return backend::execute_turbid_energy_balance(b, committed(), request,
                                                      scene.turbid_residency().states.states.at(source.state_id));
    }

    // Thermal, owners on the slab (medium 0, instance 1) twice and on the
    // box (medium 1, instance 2), a short transport.
    void on_the_walk() {
        scene.set_thermal_mode(true, {10000.0f, 12000.0f});
        const int32_t media[3] = {0, 1, 0}, instances[3] = {1, 2, 1};
        for (int j = 0; j < 3; ++j) {
            request.owner_parameters[j].transport_medium_id = media[j];
            request.owner_parameters[j].transport_instance_id = instances[j];
        }
        request.rays_per_sample = 2;
        request.set_view();
    }

    backend::TurbidStateResidencyCounters state_counters() const { return scene.turbid_residency().state_counters; }
};

// The device backend's own passes, each call logged: r radiation step,
// s solve, c close, f finish.
class LoggedPasses final : public vulkan::VulkanTurbidProcessBackend {
public:
    explicit LoggedPasses(VulkanSceneManager& scene) : VulkanTurbidProcessBackend(scene, "turbid") {}
    std::unique_ptr<backend::TurbidCouplingPasses> coupling_passes(
        backend::TurbidEnergyBalanceCoupling& c) const override {
        struct Logged final : backend::TurbidCouplingPasses {
            Logged(std::unique_ptr<backend::TurbidCouplingPasses> p, std::string& l) : passes(std::move(p)), log(l) {}
            void radiation_step() override { log += 'r', passes->radiation_step(); }
            backend::TurbidCouplingOutcome solve() override { return log += 's', passes->solve(); }
            void close() override { log += 'c', passes->close(); }
            void finish() override { log += 'f', passes->finish(); }
            std::unique_ptr<backend::TurbidCouplingPasses> passes;
            std::string& log;
        };
        return std::make_unique<Logged>(VulkanTurbidProcessBackend::coupling_passes(c), log);
    }
    mutable std::string log;
};

// The free instance emits as a grey body of emissivity 0.98 in the air:
// 0.98 sigma T^4 / pi at T = 293.15f (293.1499939 K).
TEST_F(TurbidEnergyBalanceOnDevice, AFreeInstanceEmitsAsAGreyBodyInTheAir) {
    request.air_temperature = 293.15f;
    request.max_iterations = 1;
    FixedLongwave device(scene);
    run(device);
    ASSERT_EQ(device.instance_radiance.size(), 4u);
    EXPECT_EQ(device.instance_radiance[3], 130.63136f);
    EXPECT_EQ(device.passes, 2);  // one coupling pass, then the final one
}

// The Vulkan backend's own passes, which keep the samples on the device from
// the first pass to the last, against the same passes over the host arrays:
// each transport from host arrays, the processor's element kernels.
class HostArrayPasses final : public vulkan::VulkanTurbidProcessBackend {
public:
    explicit HostArrayPasses(VulkanSceneManager& scene) : VulkanTurbidProcessBackend(scene, "turbid") {}
    std::unique_ptr<backend::TurbidCouplingPasses> coupling_passes(
        backend::TurbidEnergyBalanceCoupling& c) const override {
        return backend::TurbidProcessBackend::coupling_passes(c);
    }
    void run_coupling_kernel(backend::TurbidEnergyBalanceCoupling& c, TurbidCouplingKernel kernel) const override {
        run_on_processor(c, kernel);
    }
};

TEST_F(TurbidEnergyBalanceOnDevice, PassesKeptOnTheDeviceReachTheProcessorsState) {
    // The slab's leaves reflect 1 - the first owner's emissivity, its
    // instance emits with the last one's.
    on_the_walk();
    request.max_iterations = 4;
    request.rays_per_sample = 4;
    const backend::OwnedTurbidState& from = scene.turbid_residency().states.states.at(source.state_id);
    for (const float damping : {0.5f, 1.0f}) {
        request.damping = damping;
        request.set_view();
        const HostArrayPasses host(scene);
        const vulkan::VulkanTurbidEnergyBalanceBackend device(scene, "turbid");
        const TurbidStateCandidate want = backend::execute_turbid_energy_balance(host, committed(), request, from);
        const TurbidStateCandidate got = backend::execute_turbid_energy_balance(device, committed(), request, from);
        // The shader's element solves round as the processor's within a few units in the last place.
        for (F f : {F::kTemperature, F::kAbsorbedLwTop, F::kSensibleHeat, F::kLatentHeat, F::kEmittedLongwave}) {
            for (std::size_t k = 0; k < want.p_sun.size(); ++k) {
                for (const auto& [g, w] :
                     {std::pair{&got.sunlit, &want.sunlit}, std::pair{&got.shaded, &want.shaded}}) {
                    const float a = (*g)[f][k], b = (*w)[f][k];
                    EXPECT_NEAR(a, b, 1e-5f * std::fabs(b) + 1e-3f)
                        << "field " << static_cast<int>(f) << " sample " << k << " damping " << damping;
                }
            }
        }
        EXPECT_EQ(got.sunlit.converged, want.sunlit.converged) << damping;
        EXPECT_EQ(got.shaded.converged, want.shaded.converged) << damping;
    }
}

TEST_F(TurbidEnergyBalanceOnDevice, AnOwnerOnNoInstanceIsRefusedWithTheStoresUnchanged) {
    scene.set_thermal_mode(true, {10000.0f, 12000.0f});
    const backend::TurbidStateStorage before = scene.turbid_residency().states;
    const uint64_t commits = scene.turbid_residency().state_counters.commit_count;
    vulkan::VulkanTurbidEnergyBalanceBackend device(scene, "turbid");
    std::string message;
    try {
        backend::run_turbid_energy_balance_process(
            device, kDomain,
            {[&](const TurbidDomainStorage::Resident& r, OwnedTurbidEnergyBalanceRequest& parsed) {
                 test::fill_energy_balance_request(parsed, r, source);
                 parsed.owner_parameters[0].transport_instance_id = 9;  // the scene has four
                 parsed.set_view();
             },
             backend::run_step_in_place, [](const auto&, const auto&, const auto&) {}});
    } catch (const std::invalid_argument& e) {
        message = e.what();
    }
    EXPECT_EQ(message,
              "Vulkan Turbid energy balance owner instance is not resident (owner 0, transport_instance_id 9, "
              "instances 4)");
    EXPECT_EQ(scene.turbid_residency().states.domain_index, before.domain_index);
    EXPECT_EQ(scene.turbid_residency().states.states.at(source.state_id).token, source);
    EXPECT_EQ(scene.turbid_residency().state_counters.commit_count, commits);
}

TEST_F(TurbidEnergyBalanceOnDevice, TheIterationsEndOnTheBudgetOrTheSettledFold) {
    on_the_walk();
    struct Row {
        uint32_t max_iterations;
        float tolerance;
        const char* log;
    };
    // Every sample settles in one pass under a tolerance of 1e6 K; none
    // does under 1e-30 K.
    for (const Row& row : {Row{1, 0.01f, "rsrcf"}, Row{4, 1e6f, "rsrcf"}, Row{2, 1e-30f, "rsrsrcf"}}) {
        request.max_iterations = row.max_iterations;
        request.convergence_tolerance = row.tolerance;
        const LoggedPasses b(scene);
        backend::execute_turbid_energy_balance(b, committed(), request,
                                               scene.turbid_residency().states.states.at(source.state_id));
        EXPECT_EQ(b.log, row.log) << row.max_iterations << " " << row.tolerance;
    }
}

TEST_F(TurbidEnergyBalanceOnDevice, TheStateWrittenOnTheDeviceIsInstalledWithoutUpload) {
    on_the_walk();
    request.max_iterations = 2;
    const std::shared_ptr<vulkan::Buffer> replaced = scene.turbid_state_buffers(source.state_id)->values;
    const backend::TurbidStateResidencyCounters before = state_counters();
    const vulkan::VulkanTurbidEnergyBalanceBackend b(scene, "turbid");
    backend::StagedTurbidEnergyBalance staged = backend::stage_turbid_energy_balance(b, committed(), request);
    ASSERT_TRUE(staged.device);
    const backend::OwnedTurbidState& host = staged.states.states.at(staged.token.state_id);
    const auto& made = static_cast<const vulkan::TurbidStateBuffers&>(*staged.device.buffers);
    const uint64_t n = host.sample_ids.size();
    EXPECT_EQ(vulkan_test::float_words(vulkan::download_values<float>(*made.values, backend::kTurbidStatePlanes * n)),
              vulkan_test::float_words(backend::pack_turbid_state_planes(host)));
    EXPECT_EQ(vulkan::download_values<uint32_t>(*made.flags, n), backend::pack_turbid_state_flags(host));
    const std::shared_ptr<vulkan::Buffer> values = made.values;

    vulkan::VulkanTurbidEnergyBalanceBackend committer(scene, "turbid");
    committer.commit_staged_turbid_states(std::move(staged.states), std::move(staged.device));
    EXPECT_EQ(scene.turbid_residency().states.states.at(source.state_id).token.stage,
              turbid::TurbidWorkflowStage::kEnergyBalance);
    EXPECT_EQ(scene.turbid_state_buffers(source.state_id)->values, values);
    const backend::TurbidStateResidencyCounters after = state_counters();
    EXPECT_EQ(after.allocation_count, before.allocation_count + 2);
    EXPECT_EQ(after.upload_count, before.upload_count);
    EXPECT_EQ(after.free_count, before.free_count + 2);
    EXPECT_EQ(after.device_reduction_count, before.device_reduction_count + 1);
    EXPECT_EQ(replaced.use_count(), 1);  // the scene let the source's values go
}

TEST_F(TurbidEnergyBalanceOnDevice, ARefusedCommitChangesNothingAndReleasesTheStagedBuffers) {
    on_the_walk();
    request.max_iterations = 1;
    const auto counters = [&] { return vulkan_test::state_residency_counts(scene); };
    struct Row {
        const char* armed;  // a commit failure, or none
        std::function<void(backend::StagedTurbidEnergyBalance&)> edit;
        std::string message;
    };
    std::vector<Row> rows;
    for (const char* stage : vulkan_test::kArmedCommitStages)
        rows.push_back({stage, {}, std::string("Injected Vulkan Turbid commit failure: ") + stage});
    const std::vector<Row> edited = {
        {nullptr,
         [](backend::StagedTurbidEnergyBalance& s) {
             static_cast<vulkan::TurbidStateBuffers&>(*s.device.buffers).flags.reset();
         },
         "invalid staged Vulkan device physiology/energy-balance state"},
    };
    rows.insert(rows.end(), edited.begin(), edited.end());
    vulkan::VulkanTurbidEnergyBalanceBackend b(scene, "turbid");
    for (const Row& row : rows) {
        const backend::TurbidStateStorage stored = scene.turbid_residency().states;
        const vulkan::TurbidStateBuffers* entry = scene.turbid_state_buffers(source.state_id);
        const std::vector<uint64_t> counted = counters();
        backend::StagedTurbidEnergyBalance staged = backend::stage_turbid_energy_balance(b, committed(), request);
        const auto& made = static_cast<const vulkan::TurbidStateBuffers&>(*staged.device.buffers);
        const std::weak_ptr<vulkan::Buffer> values = made.values, flags = made.flags;
        if (row.edit) row.edit(staged);
        if (row.armed != nullptr) scene.set_turbid_commit_failure(row.armed);
        EXPECT_EQ(vulkan_test::thrown_message<std::exception>([&] {
                      b.commit_staged_turbid_states(std::move(staged.states), std::move(staged.device));
                  }),
                  row.message);
        EXPECT_TRUE(values.expired() && flags.expired()) << row.message;
        EXPECT_EQ(scene.turbid_residency().states.domain_index, stored.domain_index) << row.message;
        EXPECT_EQ(scene.turbid_residency().states.states.at(source.state_id).token, source) << row.message;
        EXPECT_EQ(scene.turbid_state_buffers(source.state_id), entry) << row.message;
        EXPECT_EQ(counters(), counted) << row.message;
    }
    backend::StagedTurbidEnergyBalance staged = backend::stage_turbid_energy_balance(b, committed(), request);
    b.commit_staged_turbid_states(std::move(staged.states), std::move(staged.device));
    EXPECT_EQ(scene.turbid_residency().states.states.at(source.state_id).token.stage,
              turbid::TurbidWorkflowStage::kEnergyBalance);
}

}  // namespace
