// The pipeline objects of a compute pass, seen through the mesh SIF pass: its
// shader is read beside the trace shader, a missing or malformed file fails
// the call and a later call succeeds once the file is there, and a second
// call makes no pipeline object.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "../../lavapipe_device.h"
#include "../../shader_directory.h"
#include "../../sif_requests.h"
#include "../../thrown_message.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn::vulkan;
using vulkan_test::MeshSifRequest;
using vulkan_test::ShaderDirectory;

constexpr const char* kMeshShader = "mesh_sif_source_assembly.spv";

class PassPipelineFiles : public vulkan_test::LavapipeTest {};

TEST(PassCalls, AFailedCallNamesItsPassAndCode) {
    const PassCalls calls{"SIF process"};
    EXPECT_NO_THROW(calls.check(VK_SUCCESS, "vkCreatePipelineLayout"));
    EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>(
                  [&] { calls.check(VK_ERROR_OUT_OF_DEVICE_MEMORY, "vkCreatePipelineLayout"); }),
              "Vulkan: vkCreatePipelineLayout(SIF process) failed (-2)");
}

TEST_F(PassPipelineFiles, MissingOrMalformedShaderFailsUntilTheFileIsThere) {
    ShaderDirectory shaders;
    VulkanSceneManager scene(context(), shaders.trace_shader());
    const MeshSifRequest request(3, 2);
    const auto run = [&] { return scene.assemble_mesh_sif_source(request.view); };
    const std::string path = shaders.path(kMeshShader);
    EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>(run), "Vulkan shader not found: " + path);
    for (const std::string& bytes : {std::string(), std::string(22, '\x03')}) {
        shaders.write(kMeshShader, bytes);
        EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>(run), "Invalid SPIR-V shader: " + path)
            << bytes.size() << " bytes";
    }
    shaders.put_probe("writes_nothing.spv", kMeshShader);
    const auto result = run();
    EXPECT_EQ(result.normal_source, std::vector<float>(6, 0.0f));
    EXPECT_EQ(result.reverse_source, std::vector<float>(6, 0.0f));
}

TEST_F(PassPipelineFiles, SecondCallsMakeNoPipelineObjectAndSubmitOnce) {
    ShaderDirectory shaders;
    shaders.put_module_shader(kMeshShader);
    shaders.put_module_shader("sif_source_assembly.spv");
    VulkanSceneManager scene(context(), shaders.trace_shader());
    const MeshSifRequest mesh(4, 3);
    const vulkan_test::SifAssemblyRequest assembly(2);

    const uint64_t objects = context().pipeline_objects_created();
    scene.assemble_mesh_sif_source(mesh.view);
    scene.assemble_sif_source(assembly.view);
    EXPECT_EQ(context().pipeline_objects_created(), objects + 6);  // two set layouts, layouts, pipelines

    const uint64_t submissions = context().submissions();
    scene.assemble_mesh_sif_source(mesh.view);
    scene.assemble_sif_source(assembly.view);  // four phases, one submission
    EXPECT_EQ(context().pipeline_objects_created(), objects + 6);
    EXPECT_EQ(context().submissions(), submissions + 2);
}

}  // namespace
