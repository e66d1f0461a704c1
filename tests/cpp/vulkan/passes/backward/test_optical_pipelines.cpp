// Creation of the backward optical pipelines from files beside the trace
// shader: the variant's file and entry point, refusals that create nothing,
// one homogeneous member per entry point, the wavefront trio and the timing
// lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "../../lavapipe_device.h"
#include "../../shader_directory.h"
#include "../../optical_program_names.h"
#include "../../thrown_message.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace vulkan_test;
using namespace tarn::vulkan;

class OpticalPipelineCreation : public vulkan_test::LavapipeTest {};

// Only the expected file is present, with the expected entry point: any
// other choice fails to find its file.
TEST_F(OpticalPipelineCreation, EachRequestBuildsItsVariantFromItsOwnFile) {
    // The request's first five fields are turbid, constant, sampled, workflow and profile. The
    // rows leave out the last one, homogeneous, which then takes its default.
    struct Case {
        OpticalPipelineRequest request;
        OpticalVariant variant;
    };
    const Case cases[] = {
        {{true, false, false, kOptical, kSampled}, OpticalVariant::turbid_reflected_sampled},
        {{true, false, false, kThermal, kConstant}, OpticalVariant::turbid},
        {{false, false, false, kOptical, kState}, OpticalVariant::state},
        {{false, true, false, kThermal, kConstant}, OpticalVariant::thermal_constant},
        {{false, false, true, kOptical, kSampled}, OpticalVariant::sampled},
    };
    for (const Case& c : cases) {
        // A new directory for each case keeps the previous case's file from satisfying a wrong
        // choice.
        ShaderDirectory shaders;
        const std::string file = std::string(optical_variant_file(c.variant)) + ".spv";
        // The probe is stored under the variant's file name, but its content depends on the entry
        // point: turbid variants need a module that has the turbid entry, since pipeline creation
        // looks the entry up by name.
        shaders.put_probe(optical_variant_is_turbid_entry(c.variant) ? "optical_turbid_probe.spv" : "optical_probe.spv",
                          file);
        VulkanSceneManager scene(context(), shaders.trace_shader());
        const OpticalPipelineRequest& r = c.request;
        scene.create_optical_pipeline(0, r.turbid, r.constant, r.sampled, r.workflow, r.profile, r.homogeneous);
        EXPECT_NE(scene.optical_pipelines().variant(c.variant), VK_NULL_HANDLE) << file;
        EXPECT_NE(scene.optical_pipelines().layout(), VK_NULL_HANDLE);
        // Variants for turbid scenes are created with driver optimization disabled; the surface
        // variants carry no creation flags.
        EXPECT_EQ(optical_variant_create_flags(c.variant),
                  r.turbid ? VkPipelineCreateFlags{VK_PIPELINE_CREATE_DISABLE_OPTIMIZATION_BIT} : 0u);
    }
}

// The file for the constant variant is present, so a refusal here comes from checking the
// arguments and not from a file that can't be found. The refusals run on one scene, so anything
// left behind by an earlier one would show in the checks that follow.
TEST_F(OpticalPipelineCreation, RefusalsCreateNothing) {
    ShaderDirectory shaders;
    shaders.put_probe("optical_probe.spv", "backward_optical_constant.spv");
    VulkanSceneManager scene(context(), shaders.trace_shader());
    // Index 0, used by the other tests, is the valid one; 1 is already out of range.
    EXPECT_EQ(thrown_message<std::out_of_range>(
                  [&] { scene.create_optical_pipeline(1, false, true, false, kOptical, kConstant, false); }),
              "Vulkan optical pipeline index is invalid");
    EXPECT_EQ(thrown_message<std::invalid_argument>(
                  [&] { scene.create_optical_pipeline(0, true, true, false, kOptical, kConstant, false); }),
              "Vulkan Turbid optical pipeline has no surface-only profile");
    // An unsuitable workflow is a runtime_error, while a contradictory combination of flags is an
    // invalid_argument. Callers that tell the two apart depend on this.
    EXPECT_EQ(thrown_message<std::runtime_error>([&] {
                  scene.create_optical_pipeline(0, false, true, false, FieldWorkflowProgram::lidar, kConstant, false);
              }),
              "Field program requirement mismatch: Vulkan backward surface pipeline received workflow 'lidar'. No "
              "fallback was performed.");
    // The layout is still null after three refused calls. The wavefront pipelines are built on
    // that layout, so asking for them now is a logic_error, an error in the order of calls.
    EXPECT_EQ(scene.optical_pipelines().layout(), VK_NULL_HANDLE);
    EXPECT_EQ(thrown_message<std::logic_error>([&] { scene.create_optical_wavefront_pipelines(false); }),
              "Vulkan optical descriptor layout must exist before wavefront pipeline creation");
    EXPECT_EQ(scene.optical_pipelines().wavefront_resolve(), VK_NULL_HANDLE);
}

// The module holds both entry points under one file name, yet each call creates just the member
// that its turbid flag selects. The second call also changes the workflow to thermal and the
// profile to state, and still gets the homogeneous turbid member, since homogeneous outranks both.
TEST_F(OpticalPipelineCreation, HomogeneousFileGivesOneMemberPerEntryPoint) {
    ShaderDirectory shaders;
    shaders.put_probe("optical_both_entries_probe.spv", "backward_optical_homogeneous.spv");
    VulkanSceneManager scene(context(), shaders.trace_shader());
    scene.create_optical_pipeline(0, false, false, false, kOptical, kConstant, true);
    const OpticalPipelines& p = scene.optical_pipelines();
    EXPECT_NE(p.variant(OpticalVariant::homogeneous_surface), VK_NULL_HANDLE);
    EXPECT_EQ(p.variant(OpticalVariant::homogeneous_turbid), VK_NULL_HANDLE);  // a turbid render gets its own
    scene.create_optical_pipeline(0, true, false, false, kThermal, kState, true);
    EXPECT_NE(p.variant(OpticalVariant::homogeneous_turbid), VK_NULL_HANDLE);
    // Different handles show that the second call built a pipeline of its own and did not hand
    // back the surface member.
    EXPECT_NE(p.variant(OpticalVariant::homogeneous_turbid), p.variant(OpticalVariant::homogeneous_surface));
}

// The order matters: create_optical_pipeline makes the descriptor layout that the wavefront
// pipelines need. Only the diffuse trace file is put in place, so the general trace can't be
// built.
TEST_F(OpticalPipelineCreation, WavefrontPipelinesAfterTheLayouts) {
    ShaderDirectory shaders;
    shaders.put_probe("optical_probe.spv", "backward_optical_constant.spv");
    shaders.put_probe("wavefront_trace_probe.spv", "backward_optical_wavefront_diffuse_trace.spv");
    shaders.put_probe("wavefront_resolve_probe.spv", "backward_optical_wavefront_resolve.spv");
    VulkanSceneManager scene(context(), shaders.trace_shader());
    scene.create_optical_pipeline(0, false, true, false, kOptical, kConstant, false);
    // With the layout present, the call gets as far as loading files and fails on the general
    // trace shader, naming its full path. The failure leaves the scene usable, as the next call
    // succeeds on it.
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { scene.create_optical_wavefront_pipelines(false); }),
              "Vulkan shader not found: " + shaders.path("backward_optical_wavefront_trace.spv"));
    scene.create_optical_wavefront_pipelines(true);
    const OpticalPipelines& p = scene.optical_pipelines();
    EXPECT_NE(p.wavefront_trace(true), VK_NULL_HANDLE);
    // The two trace flavours are held apart: building the diffuse one leaves the general one null.
    // The resolve pipeline is looked up without a flavour.
    EXPECT_EQ(p.wavefront_trace(false), VK_NULL_HANDLE);
    EXPECT_NE(p.wavefront_resolve(), VK_NULL_HANDLE);
}

TEST_F(OpticalPipelineCreation, TimingLinesNameTheFileWithoutItsDirectory) {
    ShaderDirectory shaders;
    shaders.put_probe("optical_probe.spv", "backward_optical_constant.spv");
    VulkanSceneManager scene(context(), shaders.trace_shader());
    // The variable has to be set before the pipeline is created. It is removed again before the
    // first assertion, so a failing check can't leave the diagnostics on for later tests in the
    // same process.
    setenv("TARN_VULKAN_TIMING_DIAGNOSTICS", "", 1);
    testing::internal::CaptureStderr();
    scene.create_optical_pipeline(0, false, true, false, kOptical, kConstant, false);
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("TARN_VULKAN_TIMING_DIAGNOSTICS");
    const std::string begin = "TARN Vulkan timing: optical pipeline create begin backward_optical_constant.spv\n";
    ASSERT_EQ(said.substr(0, begin.size()), begin);
    // What follows the begin line is the end line. It holds a measured time that differs from run
    // to run, so only its start and its unit are compared.
    const std::string end = said.substr(begin.size());
    EXPECT_EQ(end.rfind("TARN Vulkan timing: optical pipeline create end ", 0), 0u) << end;
    EXPECT_EQ(end.substr(end.size() - 3), " s\n");
    // Two newlines mean the begin and end lines are the whole output, with no further line from
    // the creation.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2);
}

}  // namespace
