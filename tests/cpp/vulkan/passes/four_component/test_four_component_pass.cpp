// The four-component pass's workspace, its batches and its empty-sensor road.
// (Labels and fractions against the processor's are the Python tests'.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "../../lavapipe_device.h"
#include "../../scene_fixture.h"
#include "../../shader_directory.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn::vulkan;
using vulkan_test::ShaderDirectory;

tarn::backend::SensorData looking_down(int32_t width, int32_t height) {
    tarn::backend::SensorData s;
    s.width = width;
    s.height = height;
    s.ortho_width = 1.0f;
    s.ortho_height = 1.0f;
    const float m[16] = {1, 0, 0, 0.5f, 0, 1, 0, 0.5f, 0, 0, 1, 5, 0, 0, 0, 1};
    std::copy(m, m + 16, s.camera_to_world);
    return s;
}

class FourComponentPass : public vulkan_test::LavapipeTest {};

TEST_F(FourComponentPass, WorkspaceGrowsInPowersOfTwoAndIsReused) {
    ShaderDirectory shaders;
    shaders.put_module_shader("four_component.spv");
    VulkanSceneManager s(context(), shaders.trace_shader());
    s.add_instance(vulkan_test::add_unit_square(s), 0.0f, 0.0f, 0.0f, 1.0f);
    s.set_emitter(0, {0.0f, 0.0f, 1.0f}, 0);
    s.build();
    s.set_sensor(looking_down(100, 100));
    const auto r = s.simulate_four_component(1, 0);
    ASSERT_EQ(r.labels.size(), 10000u);
    EXPECT_EQ(r.fractions.size(), 40000u);
    const FourComponentWorkspace* w = s.four_component_workspace();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->slots[4].size, 65536u);
    EXPECT_EQ(w->slots[5].size, 65536u);
    EXPECT_EQ(w->slots[6].size, 262144u);
    EXPECT_EQ(w->slots[7].size, 262144u);
    const VkBuffer labels = w->slots[4].buffer, fractions = w->slots[6].buffer;
    const uint64_t objects = context().pipeline_objects_created();
    s.set_sensor(looking_down(50, 50));
    const auto half = s.simulate_four_component(1, 0);
    EXPECT_EQ(half.labels, std::vector<uint8_t>(2500, 1));  // the square seen everywhere, in the sun
    EXPECT_EQ(w->slots[4].buffer, labels);
    EXPECT_EQ(w->slots[6].buffer, fractions);
    EXPECT_EQ(context().pipeline_objects_created(), objects);
}

// A run cut into bands of rows and batches of samples gives the same bits as
// one submission: each pixel's counts and stream carry over between its
// sample batches. The square's edges cross pixels, so the fractions depend
// on every sample's draws.
TEST_F(FourComponentPass, BatchesOfRowsAndSamplesGiveTheSameBits) {
    ShaderDirectory shaders;
    shaders.put_module_shader("four_component.spv");
    VulkanSceneManager s(context(), shaders.trace_shader());
    s.add_instance(vulkan_test::add_unit_square(s), 0.0f, 0.0f, 0.0f, 1.0f);
    s.set_emitter(0, {0.0f, 0.0f, 1.0f}, 0);
    s.build();
    tarn::backend::SensorData sensor = looking_down(5, 3);
    sensor.ortho_width = 2.0f;
    sensor.ortho_height = 1.5f;
    s.set_sensor(sensor);
    const auto whole = s.simulate_four_component(200, 0);
    for (const int64_t budget : {5 * 200 * 2, 5 * 64, 1}) {  // two rows; 64 samples of one row; one sample
        s.set_four_component_batch_samples(budget);
        const auto cut = s.simulate_four_component(200, 0);
        EXPECT_EQ(cut.labels, whole.labels) << budget;
        EXPECT_EQ(cut.fractions, whole.fractions) << budget;
    }
    EXPECT_NE(std::count_if(whole.fractions.begin(), whole.fractions.end(), [](float f) { return f > 0 && f < 1; }),
              0);
}

TEST_F(FourComponentPass, AnEmptySensorNeedsNoPipelineNorShader) {
    ShaderDirectory shaders;  // no four_component.spv
    VulkanSceneManager s(context(), shaders.trace_shader());
    s.add_instance(vulkan_test::add_unit_square(s), 0.0f, 0.0f, 0.0f, 1.0f);
    s.build();
    const uint64_t objects = context().pipeline_objects_created(), submissions = context().submissions();
    const auto r = s.simulate_four_component(4, -1);  // the sensor was never set: 0 x 0 pixels
    EXPECT_EQ(r.width, 0);
    EXPECT_TRUE(r.labels.empty());
    EXPECT_TRUE(r.fractions.empty());
    EXPECT_EQ(s.four_component_workspace(), nullptr);
    EXPECT_EQ(context().pipeline_objects_created(), objects);
    EXPECT_EQ(context().submissions(), submissions);
}

}  // namespace
