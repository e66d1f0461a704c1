// The plant element processes on the test device: the physiology workspace's
// shape and mode rules, the pipelines made once and recovered after a failed
// layout, the kernel's push record for PAR alone, and dynamic photosynthesis
// refusing a request of the wrong size, emitting from the kept temperature
// and putting the scene back when a longwave trace fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../common/process/dynamic_photosynthesis_request_fixture.h"
#include "../../common/process/physiology_leaf_outputs.h"
#include "../../common/process/physiology_request_fixture.h"
#include "common/contract/compiler_field_program_requirements.h"
#include "common/contract/field_program_requirements.h"
#include "../lavapipe_device.h"
#include "../scene_fixture.h"
#include "../thrown_message.h"
#include "vulkan/processes/photosynthesis_process_kernel.h"
#include "vulkan/processes/physiology_workspace.h"
#include "common/process/plant_element_processes.h"
#include "vulkan/processes/vulkan_coupled_scene.h"
#include "vulkan/processes/vulkan_plant_elements.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn::vulkan;
using tarn::EnergyPolicy;
using tarn::MaterialType;
using tarn::backend::PhysiologyRequestView;
using tarn::test::PhysiologyRequest;
using tarn::backend::PhysiologyResult;
using vulkan_test::thrown_message;

// Three unit squares 0.25 apart: six primitives, one per leaf of the
// dynamic request fixture.
class PlantProcesses : public vulkan_test::LavapipeTest {
protected:
    VulkanSceneManager scene_{context(), vulkan_test::module_trace_shader()};

    // The base SetUp has to run first, as the steps below already need the test device. The
    // spectral value and material come before the meshes that refer to material 0, and everything
    // is in place before the build.
    void SetUp() override {
        vulkan_test::LavapipeTest::SetUp();
        scene_.upload_spectral_params({0.5f});
        scene_.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, 0);
        for (const float z : {0.0f, 0.25f, 0.5f}) {
            const int32_t mesh =
                scene_.add_mesh({{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}}, {}, {{0, 1, 2}, {0, 2, 3}}, 0, {});
            scene_.add_instance(mesh, 0, 0, 0, 1);
        }
        // Every test starts from a built scene. The refusal of a wrong element count compares
        // against the primitives of this build, 3 squares x 2 triangles = 6.
        scene_.build();
        // The longwave traces run the thermal surface program.
        scene_.set_field_program_requirements(tarn::backend::compiler_field_program_requirements(
            "thermal_surface", "constant", 0, 0, 0, 0, 0, 0, tarn::backend::kFieldModelThermalSurface,
            tarn::backend::kFieldDomainMesh, false, 1,
            "3aecd079faa0d5653ce28b0dfcc5c9b4988721a8142cbcf3b6e807028e91e6c5"));
    }
};

// A workspace is sized from the request it is made with and can then run only requests of that
// shape and energy mode. A refused request must leave it fit for the next run.
TEST_F(PlantProcesses, WorkspaceKeepsItsShapeAndEnergyMode) {
    // The workspace takes the pipeline as a constructor argument, so the pipeline is made by hand
    // here. solve_physiology needs no such step from its callers.
    scene_.create_physiology_pipeline();
    PhysiologyRequest one(1, 3, false);
    PhysiologyVulkanWorkspace w(context(), scene_.physiology_pipeline(), one.view);
    // Buffer 0 holds one float per element and band, 1 x 3 = 12 bytes, and buffer 1 one float for
    // the single element.
    EXPECT_EQ(w.buffer(0).size, 3 * sizeof(float));
    EXPECT_EQ(w.buffer(1).size, sizeof(float));
    PhysiologyResult r;
    w.execute(PhysiologyRun::of(one.view), r);
    // One element fits in one group, so the grid is 1 x 1. The test past one row of groups checks
    // the other end.
    EXPECT_EQ(w.last_grid().x, 1u);
    EXPECT_EQ(w.last_grid().y, 1u);
    EXPECT_EQ(r.converged, (std::vector<uint8_t>{1}));
    // Without the energy balance no leaf temperature is solved, and an empty vector says so.
    EXPECT_TRUE(r.temperature.empty());

    // Each of the three differs from the first request in one respect only: two elements for one,
    // the energy balance switched on, or two bands for three. So each refusal can be put down to
    // that one difference.
    PhysiologyRequest two(2, 3, false), energy(1, 3, true), banded(1, 2, false);
    for (const PhysiologyRequestView* other : {&two.view, &banded.view})
        EXPECT_EQ(thrown_message<std::invalid_argument>([&] { w.execute(PhysiologyRun::of(*other), r); }),
                  "physiology workspace shape does not match request");
    // The shape of this request matches, so it gets past the shape check and is refused for its
    // mode alone.
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { w.execute(PhysiologyRun::of(energy.view), r); }),
              "physiology workspace cannot change energy-balance mode");
    w.execute(PhysiologyRun::of(one.view), r);  // still usable
    EXPECT_EQ(r.converged, (std::vector<uint8_t>{1}));
}

// The leaf outputs come back only when the request asks for them.
TEST_F(PlantProcesses, LeafOutputsAreReturnedOnlyWhenAskedFor) {
    // The shared helper holds the requests and the expectations; the test supplies only the solver
    // to run them through.
    tarn::test::expect_leaf_outputs_on_request(
        [&](const PhysiologyRequestView& v) { return scene_.solve_physiology(v); });
}

// Runs that share a workspace share its fixed inputs; a request over other
// arrays (another CO2 here) gets a workspace of its own, never the first
// request's values.
TEST_F(PlantProcesses, SharedWorkspaceNeverRunsOnAnotherRequestsInputs) {
    VulkanPlantElements elements(scene_, true);
    PhysiologyRequest first(3, 2, true), second(3, 2, true);
    // Both requests have the same shape and mode, so the workspace's own checks could not tell
    // them apart. Only the CO2 values differ, and a wrongly shared workspace would return the
    // first request's numbers without any error.
    second.co2.assign(3, 800.0f);
    const PhysiologyResult a = tarn::backend::solve_physiology(elements, first.view);
    const PhysiologyResult b = tarn::backend::solve_physiology(elements, second.view);
    // The scene's direct solve of the second request is the reference for the result that went
    // through the shared path.
    EXPECT_EQ(b.an, scene_.solve_physiology(second.view).an);
    // If 800 gave the same assimilation as the fixture's CO2, the equality above would prove
    // nothing, so the two results must differ.
    EXPECT_NE(b.an, a.an);
}

// Slow set: 8,388,481 elements need 65,536 groups, one more than a row takes;
// the second row reaches the last element. About 1.5 GB.
TEST_F(PlantProcesses, DISABLED_PhysiologyPastOneRowOfGroupsReachesTheLastElement) {
    scene_.create_physiology_pipeline();
    // 65,535 groups of 128 cover 8,388,480 elements; this count is one more, so a single element
    // falls into group 65,536.
    const int32_t n = 8388481;
    PhysiologyRequest request(n, 1, false);
    PhysiologyVulkanWorkspace w(context(), scene_.physiology_pipeline(), request.view);
    PhysiologyResult r;
    w.execute(PhysiologyRun::of(request.view), r);
    // The grid is a full rectangle, 65,535 x 2 = 131,070 groups, although only 65,536 are needed.
    // Most groups of the second row therefore have no element to work on.
    EXPECT_EQ(w.last_grid().x, 65535u);
    EXPECT_EQ(w.last_grid().y, 2u);
    EXPECT_EQ(r.converged.back(), 1);
    // The first element is solved in the first row and the last one in the second, so equal values
    // show that the second row computes its element index correctly. The check for a positive
    // value rules out that both were simply left at zero.
    EXPECT_EQ(r.an.back(), r.an.front());
    EXPECT_GT(r.an.back(), 0.0f);
}

// The pipeline is made on first use. A failure must leave no handle behind, or later solves would
// take the pipeline for finished.
TEST_F(PlantProcesses, PhysiologyPipelineIsMadeOnceAndAfterAFailedLayout) {
    PassPipelines& pipelines = scene_.physiology_pipeline();
    // The replacement stands in for the Vulkan call and reports lack of memory, so the failure
    // path runs without exhausting anything.
    pipelines.replace_pipeline_layout_call(
        [](VkDevice, const VkPipelineLayoutCreateInfo*, const VkAllocationCallbacks*, VkPipelineLayout*) {
            return VK_ERROR_OUT_OF_HOST_MEMORY;
        });
    PhysiologyRequest request(4, 2, true);
    EXPECT_NE(thrown_message<std::runtime_error>([&] { scene_.solve_physiology(request.view); })
                  .find("vkCreatePipelineLayout(physiology)"),
              std::string::npos);
    // A null handle is what lets the next solve try again.
    EXPECT_EQ(pipelines.pipeline(), VK_NULL_HANDLE);
    pipelines.replace_pipeline_layout_call(&vkCreatePipelineLayout);
    const PhysiologyResult first = scene_.solve_physiology(request.view);
    const VkPipeline made = pipelines.pipeline();
    ASSERT_NE(made, VK_NULL_HANDLE);
    const PhysiologyResult second = scene_.solve_physiology(request.view);
    // The same handle after a second solve shows that the pipeline was kept and not made anew.
    EXPECT_EQ(pipelines.pipeline(), made);
    EXPECT_EQ(first.temperature, second.temperature);
    EXPECT_EQ(first.execution.executor, "vulkan.slang.physiology_solver");
    // Solving physiology must not create the pipeline of the photosynthesis process as a side
    // effect.
    EXPECT_EQ(scene_.photosynthesis_process_pipeline().pipeline(), VK_NULL_HANDLE);
}

TEST(PhotosynthesisProcessPush, ParAlonePushesUnitEnvironment) {
    tarn::backend::AbsorbedParRequestView a;
    a.n_elements = 7;
    a.n_bands = 3;
    // The null second argument means that no photosynthesis inputs come with the PAR request. The
    // counts 7 and 3 are still taken from the request, while the environment is filled with fixed
    // values: 1 for tolerance, CO2, pressure, oxygen and vapor pressure, and 0 for relative
    // humidity.
    const PhotosynthesisProcessPushConstants p = photosynthesis_process_push_constants(a, nullptr);
    EXPECT_EQ(p.n_elements, 7);
    EXPECT_EQ(p.n_bands, 3);
    EXPECT_EQ(p.max_iterations, 1);
    EXPECT_EQ(p.extraction_only, 1u);
    for (const float one : {p.tolerance, p.co2, p.pressure, p.oxygen, p.vapor_pressure}) EXPECT_EQ(one, 1.0f);
    EXPECT_EQ(p.relative_humidity, 0.0f);
}

TEST_F(PlantProcesses, DynamicRequestOfAnotherSizeChangesNothing) {
    // A known emissivity on all six primitives makes any write by the refused request visible.
    scene_.set_primitive_emissivities(std::vector<float>(6, 0.5f));
    tarn::test::DynamicPhotosynthesisRequestFixture f;
    tarn::backend::DynamicPhotosynthesisProcessRequestView v = f.view();
    v.n_elements = 5;
    // Every array shrinks along with n_elements, so the request agrees with itself. Only the
    // comparison with the scene's six primitives can then refuse it.
    for (auto* b : {&v.apar, &v.absorbed_shortwave, &v.initial_temperature, &v.emissivity, &v.sidedness,
                    &v.leaf_width, &v.stomata_sides, &v.vcmax25, &v.jmax25, &v.rd25, &v.ball_berry_slope,
                    &v.ball_berry_intercept, &v.quantum_yield, &v.sunlit_fraction, &v.apar_sunlit, &v.apar_shaded,
                    &v.shortwave_sunlit, &v.shortwave_shaded})
        b->count = 5;
    v.active.count = v.fluorescent.count = 5;
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { scene_.execute_photosynthesis_process_dynamic(v); }),
              "dynamic photosynthesis element count must match the scene");
    EXPECT_EQ(scene_.primitive_state().emissivities, std::vector<float>(6, 0.5f));
    // The refusal comes so early that not even the physiology pipeline has been made.
    EXPECT_EQ(scene_.physiology_pipeline().pipeline(), VK_NULL_HANDLE);
}

// An inactive leaf keeps its temperature, so it emits s e sigma T^4 of it:
// 2 x 0.95 x sigma x 300^4 = 872.6706.
TEST_F(PlantProcesses, DynamicEmissionOfAKeptTemperature) {
    tarn::test::DynamicPhotosynthesisRequestFixture f;
    f.initial[2] = 300.0f;
    f.emissivity[2] = 0.95f;
    const auto out = scene_.execute_photosynthesis_process_dynamic(f.view());
    EXPECT_EQ(out.temperature[2], 300.0f);
    // With sigma x 300^4 = 459.3003, the emissivity 0.95 gives 436.3353 for one side, and both
    // sides together give 872.6706.
    EXPECT_NEAR(out.emitted_longwave[2], 872.6706f, 1e-3f);
    EXPECT_EQ(out.execution.executor, "vulkan.slang.photosynthesis_process_dynamic");
    // A successful run leaves its final temperatures, those of inactive leaves included, as the
    // scene's primitive temperatures.
    EXPECT_EQ(scene_.primitive_state().temperatures, out.temperature);
    EXPECT_EQ(scene_.photosynthesis_process_pipeline().pipeline(), VK_NULL_HANDLE);
}

TEST_F(PlantProcesses, DynamicFailureRestoresThePrimitiveThermalState) {
    // Six different temperatures show a mix-up between primitives as well as a lost restore.
    // Emissivities are left unset on purpose, since "unset" is also a state that has to come back.
    scene_.set_primitive_temperatures({280, 281, 282, 283, 284, 285});
    // Compiling now puts the temperature field into the descriptor table, so the count taken below
    // is that of a settled scene.
    scene_.compile_material_fields();
    const auto revision = scene_.primitive_state().process_state_revision;
    const auto descriptors = scene_.field_descriptors().size();
    int calls = 0;
    // The first two traces are real ones, so the run is well under way when the third throws.
    // Failing on the first call would exercise less of the restore.
    const SingleBandTrace failing = [&](VulkanSceneManager& s, const SingleBandTraceCall& c) {
        if (++calls == 3) throw std::runtime_error("injected longwave failure");
        return trace_single_band(s, c);
    };
    tarn::test::DynamicPhotosynthesisRequestFixture f;
    f.initial.assign(6, 310.0f);  // far from the balance: the loop needs a third trace
    EXPECT_EQ(thrown_message<std::runtime_error>(
                  [&] { scene_.execute_photosynthesis_process_dynamic(f.view(), failing); }),
              "injected longwave failure");
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(scene_.primitive_state().temperatures, (std::vector<float>{280, 281, 282, 283, 284, 285}));
    EXPECT_TRUE(scene_.primitive_state().emissivities.empty());
    // Publishing state raises the revision, so an equal number means that the revision is put back
    // together with the values.
    EXPECT_EQ(scene_.primitive_state().process_state_revision, revision);
    EXPECT_EQ(scene_.field_descriptors().size(), descriptors);
}

}  // namespace
