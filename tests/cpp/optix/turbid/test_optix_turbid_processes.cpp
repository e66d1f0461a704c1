// The turbid processes' OptiX backend on the emulated device: the static
// physiology kernels give the processor's values bit for bit, so the shared
// road publishes the same token; a device step that fails leaves nothing
// allocated and the next run clean.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "common/turbid/processes/turbid_static_physiology_state.h"
#include "common/turbid/turbid_host_aggregation.h"
#include "common/turbid/processes/turbid_static_physiology_process.h"
#include "optix/device/cuda_emulation.h"
#include "optix/processes/optix_turbid_process_backend.h"
#include "optix/turbid/optix_turbid_buffers.h"
#include "tests/cpp/common/failure_message.h"
#include "tests/cpp/common/turbid/processes/turbid_process_requests.h"
#include "tests/cpp/optix/scene/optix_scene_test.h"
#include "tests/cpp/optix/turbid/optix_turbid_scene.h"
#include "tests/cpp/vulkan/turbid_scenes.h"

namespace {

using namespace tarn;
using backend::TurbidStateField;
using test::OptixTurbidScene;

class OptixTurbidProcesses : public test::OptixSceneTest {};

// A resident radiation state of two owners of five samples and a request
// whose second owner is a Jmax leaf without fluorescence.
struct Physiology {
    explicit Physiology(OptiXContext& context) : scene(context), backend(scene.s, nullptr) {
        scene.commit_domain(2, 5);
        radiation = scene.commit_state();
        test::fill_static_physiology_request(request, resident(), radiation);
        request.owners[1] = {70.0f, 120.0f, 1.2f, 9.0f, 0.01f, 0.5f, 1, 0, 298.0f, 296.0f, 1};
        request.set_view();
        request.view.environment_fingerprint = backend::turbid_static_physiology_fingerprint(request.view);
    }
    const backend::TurbidDomainStorage::Resident& resident() const {
        return scene.t().domains.resident(test::kFieldDomain);
    }
    const backend::OwnedTurbidState& state() const { return scene.t().states.resolve(radiation, scene.t().domains); }
    backend::TurbidStateCandidate on_device() const {
        return backend::assemble_turbid_static_physiology_state(
            resident(), request, state(),
            [this](backend::TurbidStaticPhysiologyAssembly& a) { backend.run_static_physiology_kernel(a); });
    }

    OptixTurbidScene scene;
    optix::OptixTurbidProcessBackend backend;
    turbid::TurbidStateToken radiation;
    backend::OwnedTurbidStaticPhysiologyRequest request;
};

TEST_F(OptixTurbidProcesses, StaticPhysiologyEqualsTheProcessorsAndPublishesItsToken) {
    Physiology p(*context_);
    const backend::TurbidStateCandidate device = p.on_device();
    const backend::TurbidStateCandidate host =
        backend::assemble_turbid_static_physiology_state(p.resident(), p.request, p.state());
    for (std::size_t f = 0; f < backend::kTurbidStateFieldCount; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(device.sunlit.fields[f], host.sunlit.fields[f]);
        EXPECT_EQ(device.shaded.fields[f], host.shaded.fields[f]);
    }
    EXPECT_EQ(device.sunlit.converged, host.sunlit.converged);
    EXPECT_EQ(device.shaded.converged, host.shaded.converged);
    EXPECT_NE(device.sunlit[TurbidStateField::kAn], std::vector<float>(device.sunlit[TurbidStateField::kAn].size()));

    backend::TurbidStateStorage a = p.scene.t().states, b = p.scene.t().states;
    const turbid::TurbidStateToken ta = a.publish(p.resident(), backend::TurbidStateCandidate(device));
    const turbid::TurbidStateToken tb = b.publish(p.resident(), backend::TurbidStateCandidate(host));
    EXPECT_EQ(ta, tb);
    EXPECT_EQ((std::vector<uint64_t>{ta.state_id, ta.state_revision}),
              (std::vector<uint64_t>{p.radiation.state_id, 2}));
    EXPECT_EQ(cuda::emulation::live_allocations(), p.scene.held_buffers());
}

TEST_F(OptixTurbidProcesses, AFailedDeviceStepLeavesNothingAndTheNextRunIsClean) {
    Physiology p(*context_);
    const backend::TurbidStateCandidate clean = p.on_device();
    const auto refusal = [&] {
        try {
            p.on_device();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // The staging's own steps first, then the kernel file's.
    const struct {
        const char* name;
        void (*arm)();
        std::string message;
    } rows[] = {
        {"state", [] { cuda::emulation::fail_allocation(1); },
         "OptiX resident Turbid radiation: state allocation failed: "},
        {"convergence", [] { cuda::emulation::fail_allocation(2); },
         "OptiX resident Turbid radiation: convergence allocation failed: "},
        {"owner upload", [] { cuda::emulation::fail_copy(1); },
         "CUDA Turbid static physiology: owner parameters upload failed: "},
        {"kernel", [] { cuda::emulation::fail_launch(1); }, "CUDA Turbid static physiology: kernel launch failed: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t held = cuda::emulation::live_allocations();
        row.arm();
        const std::string message = refusal();
        EXPECT_EQ(message.substr(0, row.message.size()), row.message) << message;
        EXPECT_EQ(cuda::emulation::live_allocations(), held);
        EXPECT_EQ(p.on_device().sunlit.fields, clean.sunlit.fields);
    }
    // A state without device planes is refused before any allocation.
    backend::OwnedTurbidState unmirrored = p.state();
    unmirrored.token.state_id += 1000;
    backend::TurbidStaticPhysiologyAssembly a{p.request.view, unmirrored, 0, {}, {}};
    EXPECT_THROW(p.backend.run_static_physiology_kernel(a), std::invalid_argument);
}

// The whole process on a built scene, through the shared road: committed
// under the radiation state's identifier with its device mirror, one
// download counted; an unbuilt scene is refused before any device work, one
// built without the lookup tables before the request is read.
TEST_F(OptixTurbidProcesses, TheProcessCommitsThroughTheSharedRoad) {
    Physiology p(*context_);
    int parsed = 0;
    const auto run = [&p, &parsed] {
        backend::run_turbid_static_physiology_process(
            p.backend, test::kFieldDomain,
            {[&p, &parsed](const backend::TurbidDomainStorage::Resident&,
                           backend::OwnedTurbidStaticPhysiologyRequest& r) {
                 ++parsed;
                 test::fill_static_physiology_request(r, p.resident(), p.radiation);
                 r.owners[1] = p.request.owners[1];
                 r.set_view();
                 r.view.environment_fingerprint = backend::turbid_static_physiology_fingerprint(r.view);
             },
             backend::run_step_in_place, [](const auto&, const auto&, const auto&) {}});
    };
    EXPECT_EQ(test::runtime_failure(run),
              "OptiX StaticPhysiology requires a built optical scene. No fallback was performed.");
    EXPECT_EQ(p.scene.t().states.states.at(p.radiation.state_id).token, p.radiation);

    // The per-primitive tables make the lookup tables the processes read.
    vulkan_test::build_turbid_walk_scene(p.scene.s);
    parsed = 0;
    EXPECT_EQ(test::runtime_failure(run),
              "OptiX Turbid static physiology requires resident instance lookup tables prepared by the process scene "
              "build. No fallback was performed.");
    EXPECT_EQ(parsed, 0);
    p.scene.s.set_populate_primitive_soa(true);
    p.scene.s.build();
    const backend::TurbidStateCandidate expected = p.on_device();
    const backend::TurbidStateResidencyCounters before = p.scene.t().state_counters;
    const std::size_t live = cuda::emulation::live_allocations();
    run();
    const backend::OwnedTurbidState& stored = p.scene.t().states.states.at(p.radiation.state_id);
    EXPECT_EQ(stored.token.stage, turbid::TurbidWorkflowStage::kStaticPhysiology);
    EXPECT_EQ(stored.token.state_revision, p.radiation.state_revision + 1);
    EXPECT_EQ(stored.sunlit.fields, expected.sunlit.fields);
    // The arrays the kernel wrote are installed as they are: two allocations
    // counted, nothing uploaded, and they hold what packing the stored
    // state would have uploaded.
    const backend::TurbidStateResidencyCounters& after = p.scene.t().state_counters;
    EXPECT_EQ((std::vector<uint64_t>{after.aggregate_download_count, after.allocation_count, after.upload_count,
                                     after.device_reduction_count}),
              (std::vector<uint64_t>{before.aggregate_download_count + 1, before.allocation_count + 2,
                                     before.upload_count, before.device_reduction_count + 1}));
    EXPECT_TRUE(test::installed_state_arrays(p.scene.s, stored) == test::packed_state_arrays(stored));
    EXPECT_EQ(cuda::emulation::live_allocations(), live);  // the radiation's two arrays replaced
}

// A staged state the commit cannot install as its kind says is refused
// before anything changes, its arrays released; a sound one is installed as
// it is: its own arrays, counted as allocations, nothing uploaded.
TEST_F(OptixTurbidProcesses, AStagedStateIsInstalledAsItIsOrRefusedAndReleased) {
    Physiology p(*context_);
    // The scene's state a physiology state, so that the staged radiation state is a new revision.
    const turbid::TurbidStateToken current =
        p.scene.commit_state(test::kFieldDomain, turbid::TurbidWorkflowStage::kStaticPhysiology);
    turbid::TurbidStateToken radiation;
    const backend::TurbidStateStorage next = p.scene.state_store(radiation);
    ASSERT_EQ(radiation.state_revision, current.state_revision + 1);
    const uint64_t n = p.resident().accepted.samples.size();
    using Kind = backend::TurbidStagedDeviceKind;
    const std::string lit = "invalid staged OptiX device radiation state";
    const struct {
        const char* name;
        Kind kind;
        uint32_t bands, made_bands;
        uint64_t other_state;
        std::string message;
    } rows[] = {
        {"no bands", Kind::kRadiation, 0, 1, 0, lit},
        {"no spectra", Kind::kRadiation, 1, 0, 0, lit},
        {"another state", Kind::kRadiation, 1, 1, 1000, lit},
        {"physiology over radiation", Kind::kStateAndFlags, 0, 0, 0,
         "invalid staged OptiX device physiology/energy-balance state"},
        {"sound", Kind::kRadiation, 1, 1, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t live = cuda::emulation::live_allocations();
        const backend::TurbidStateResidencyCounters before = p.scene.t().state_counters;
        backend::TurbidStagedDeviceState staged;
        staged.kind = row.kind;
        staged.band_count = row.bands;
        staged.state_id = radiation.state_id + row.other_state;
        auto arrays = optix::OptixTurbidStateBuffers::staged(n, row.made_bands);
        const uint64_t planes = arrays->address(optix::OptixTurbidStateBuffers::kPlanes);
        staged.buffers = std::move(arrays);
        EXPECT_EQ(test::failure([&] {
                      p.backend.commit_staged_turbid_states(backend::TurbidStateStorage(next), std::move(staged));
                  }),
                  row.message);
        const backend::TurbidStateResidencyCounters& after = p.scene.t().state_counters;
        if (!row.message.empty()) {
            EXPECT_EQ(cuda::emulation::live_allocations(), live);
            EXPECT_EQ(p.scene.t().states.states.at(current.state_id).token, current);
            EXPECT_EQ(after.commit_count, before.commit_count);
            continue;
        }
        EXPECT_EQ(p.scene.s.turbid_state_device_view(radiation).state_array, planes);
        EXPECT_EQ((std::vector<uint64_t>{after.allocation_count, after.upload_count, after.commit_count}),
                  (std::vector<uint64_t>{before.allocation_count + 4, before.upload_count, before.commit_count + 1}));
        EXPECT_EQ(cuda::emulation::live_allocations(), live + 2);  // four arrays in place of the packed two
    }
}

}  // namespace
