// The SIF passes' side of the host-shader contract, seen through probe
// shaders under the passes' file names: the finalisation's contract runs
// before anything of Vulkan is made, its push record and stand-ins for absent
// inputs, zeroed outputs, and the workgroups the mesh pass dispatches. (Their
// values against the processor's are the Python tests'.)

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/contract/field_program_requirements.h"
#include "../../lavapipe_device.h"
#include "../../shader_directory.h"
#include "../../sif_requests.h"
#include "../../thrown_message.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn::vulkan;
using vulkan_test::ShaderDirectory;
using vulkan_test::SifProcessRequest;

// What the host compiler gives a scene without materials for the SIF workflow.
tarn::backend::FieldProgramRequirements sif_requirements() {
    // The finalisation refuses a scene that has no such record, while the mesh pass in the last
    // test runs on a scene that was given none.
    return tarn::backend::compiler_field_program_requirements(
        "sif", "constant", 0, 0, 0, 0, 0, 0, tarn::backend::kFieldModelNone, tarn::backend::kFieldDomainMesh, false, 1,
        "3aecd079faa0d5653ce28b0dfcc5c9b4988721a8142cbcf3b6e807028e91e6c5");
}

// The probes write integers into float buffers. Read as a float, the integer 5 is a tiny subnormal
// number, so the raw words are compared; this also tells -0 from 0. memcpy copies them without
// breaking the aliasing rules.
std::vector<uint32_t> bits(const std::vector<float>& values) {
    std::vector<uint32_t> words(values.size());
    std::memcpy(words.data(), values.data(), values.size() * sizeof(float));
    return words;
}

// first + count must not exceed the size of `values`, as the iterators are not checked.
std::vector<uint32_t> bits(const std::vector<float>& values, std::size_t first, std::size_t count) {
    const std::vector<uint32_t> all = bits(values);
    return std::vector<uint32_t>(all.begin() + first, all.begin() + first + count);
}

// No shared shader directory: the tests put different probes, or none, under the same file name,
// so each makes its own.
class SifPasses : public vulkan_test::LavapipeTest {};

TEST_F(SifPasses, FinalisationRunsTheContractBeforeAnyVulkanObject) {
    // Left empty on purpose, so that sif_process.spv is missing.
    ShaderDirectory shaders;
    VulkanSceneManager scene(context(), shaders.trace_shader());
    const SifProcessRequest request(3, false, false);
    const uint64_t objects = context().pipeline_objects_created(), submissions = context().submissions();
    // Both the requirements and the shader file are missing at this point, yet only the
    // requirements are reported: they are checked first.
    EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>([&] { scene.finalize_sif_process(request.view); }),
              "Field program requirement mismatch: native scene has no compiler Field requirements. No fallback was "
              "performed.");
    scene.set_field_program_requirements(sif_requirements());
    // The artifact's identity is the shader file's digest: a missing file is
    // a missing artifact, not a shader that cannot be loaded.
    EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>([&] { scene.finalize_sif_process(request.view); }),
              "native Field program artifact is missing: " + shaders.path("sif_process.spv") +
                  ". No fallback was performed.");
    // Neither refusal may have made a pipeline object or submitted work.
    EXPECT_EQ(context().pipeline_objects_created(), objects);
    EXPECT_EQ(context().submissions(), submissions);
}

TEST_F(SifPasses, FinalisationPushesItsRecordAndZerosForAbsentInputs) {
    ShaderDirectory shaders;
    shaders.put_probe("sif_process_echo.spv", "sif_process.spv");
    VulkanSceneManager scene(context(), shaders.trace_shader());
    scene.set_field_program_requirements(sif_requirements());

    // Five elements, because phi_f has one value per element and the echoed record is five words
    // long. The two flags leave out the optional inputs.
    const SifProcessRequest bare(5, false, false);
    auto r = scene.finalize_sif_process(bare.view);
    // The first word is the element count. The last two say whether the optional inputs are there:
    // 0 and 0 here, 1 and 1 for the full request below.
    EXPECT_EQ(bits(r.phi_f), (std::vector<uint32_t>{5, 4, 2, 0, 0}));
    EXPECT_EQ(bits(r.absorbed_top), std::vector<uint32_t>(10, 0u));     // selected top stand-in
    EXPECT_EQ(bits(r.absorbed_bottom), std::vector<uint32_t>(10, 0u));  // selected bottom stand-in
    EXPECT_EQ(bits(r.absorption_partition), std::vector<uint32_t>(10, 0u));  // validity, then element yields

    const SifProcessRequest full(5, true, true);
    r = scene.finalize_sif_process(full.view);
    EXPECT_EQ(bits(r.phi_f), (std::vector<uint32_t>{5, 4, 2, 1, 1}));
    // The same outputs that were zero for the absent inputs now return the caller's values bit for
    // bit.
    EXPECT_EQ(bits(r.absorbed_top), bits(full.selected_top, 0, 10));
    EXPECT_EQ(bits(r.absorbed_bottom), bits(full.selected_bottom, 0, 10));
    // The first five words are the validity of the elements and the next five their yields, so the
    // output is checked in two halves.
    EXPECT_EQ(bits(r.absorption_partition, 0, 5), (std::vector<uint32_t>{1, 0, 1, 0, 1}));
    EXPECT_EQ(bits(r.absorption_partition, 5, 5), bits(full.element_phi_f));
}

TEST_F(SifPasses, OutputsTheShaderLeavesReadBackAsZero) {
    ShaderDirectory shaders;
    // One probe that writes nothing stands for both shaders, so what is read back is what the host
    // itself put in the output buffers.
    shaders.put_probe("writes_nothing.spv", "sif_process.spv");
    shaders.put_probe("writes_nothing.spv", "sif_source_assembly.spv");
    VulkanSceneManager scene(context(), shaders.trace_shader());
    scene.set_field_program_requirements(sif_requirements());
    // All inputs are present, so the zeros cannot be those that stand in for absent ones.
    const SifProcessRequest request(3, true, true);
    const auto r = scene.finalize_sif_process(request.view);
    for (const auto* out : {&r.phi_f, &r.absorbed_top, &r.absorbed_bottom, &r.absorption_partition})
        EXPECT_EQ(bits(*out), std::vector<uint32_t>(out->size(), 0u));
    const vulkan_test::SifAssemblyRequest assembly(3);
    const auto a = scene.assemble_sif_source(assembly.view);
    EXPECT_EQ(a.spatial_field, std::vector<float>(3, 0.0f));
    EXPECT_EQ(a.joint_counts, std::vector<uint32_t>(1, 0u));
}

TEST_F(SifPasses, MeshPassRunsOneInvocationPerElementAndBandInGroupsOf128) {
    ShaderDirectory shaders;
    shaders.put_probe("mesh_sif_count_invocations.spv", "mesh_sif_source_assembly.spv");
    VulkanSceneManager scene(context(), shaders.trace_shader());
    struct Case {
        int32_t elements, emission;
        uint32_t groups;
    };
    // One below, at and just past a full group: 1 x 1 is 1 invocation, 64 x 2 is exactly 128 and
    // still one group, and 43 x 3 is 129, which needs a second.
    for (const Case c : {Case{1, 1, 1}, Case{64, 2, 1}, Case{43, 3, 2}}) {
        const vulkan_test::MeshSifRequest request(c.elements, c.emission);
        const auto r = scene.assemble_mesh_sif_source(request.view);
        // The probe leaves the number of groups in one output and the number of invocations in the
        // other. Groups run whole, so the 129 of the last case become 256.
        EXPECT_EQ(bits(r.normal_source, 0, 1)[0], c.groups) << c.elements << " x " << c.emission;
        EXPECT_EQ(bits(r.reverse_source, 0, 1)[0], c.groups * 128) << c.elements << " x " << c.emission;
    }
}

}  // namespace
