// Reflectance factors on the device: the Lambertian plane's factor from
// views in several directions, the photon budget's passes in the progress,
// and the sensor left as it was after success and after each refusal.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "../../lavapipe_device.h"
#include "../../scene_fixture.h"
#include "../../thrown_message.h"
#include "tests/cpp/scenes/backward_scenes.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn;

class BrfRender : public vulkan_test::LavapipeTest {
protected:
    void SetUp() override {
        vulkan_test::LavapipeTest::SetUp();
        scene_test::build_lambertian_plane(scene, 0.5f, 1000.0f, 30.0f);
        std::memcpy(&saved, &scene.sensor(), sizeof(saved));
    }
    bool sensor_unchanged() const { return std::memcmp(&saved, &scene.sensor(), sizeof(saved)) == 0; }

    vulkan::VulkanSceneManager scene{context(), vulkan_test::module_trace_shader()};
    backend::SensorData saved;
};

TEST_F(BrfRender, LambertianPlaneReflectsItsReflectanceFromEveryDirection) {
    const std::vector<float3> directions = {{0, 0, 1}, {0.3f, 0.1f, 0.9f}, {-1.0f, 0.0f, 1.6f}};
    const backend::BrfResult r = scene.simulate_brf(directions, 1000, 4);
    ASSERT_EQ(r.native_error_flags, 0);
    ASSERT_EQ(r.brf.size(), 3u);
    EXPECT_EQ(r.execution.executor, "vulkan.ray_query.optical_brf");
    EXPECT_EQ(r.execution.field_program_profile, "constant");
    EXPECT_EQ(r.execution.dispatch_seconds, -1.0);
    const double irradiance = 1000.0 * std::cos(30.0 * M_PI / 180.0), area = 2.0 * 1.5;
    for (std::size_t j = 0; j < directions.size(); ++j) {
        const float3 d = directions[j];
        const double vz = d.z / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // No sky and no second surface: every sample is exact, so the only error is rounding.
        EXPECT_NEAR(M_PI * r.brf[j] / (irradiance * area * vz), 0.5, 1e-4) << "direction " << j;
    }
    EXPECT_TRUE(sensor_unchanged());
}

TEST_F(BrfRender, ProgressCountsTheBudgetsPhotons) {
    std::vector<int64_t> done;
    scene.simulate_brf({{0, 0, 1}, {0, 0.2f, 1}}, 33000, 2, [&](int64_t d, int64_t total, float) {
        EXPECT_EQ(total, 33000);
        done.push_back(d);
    });
    EXPECT_EQ(done, (std::vector<int64_t>{16384, 32768}));  // 16 passes per pixel
}

TEST_F(BrfRender, DirectionsAreRefusedBeforeAnyViewAndTheSensorIsKept) {
    const struct {
        float3 bad;
        const char* message;
    } cases[] = {
        {{0, 0, -1}, "Vulkan BRF observation directions must point upward (direction 1: x 0, y 0, z -1)"},
        {{0, 0, 0}, "Vulkan BRF observation directions must be nonzero (direction 1: x 0, y 0, z 0)"},
        {{1, 0, 0.0005f}, "Vulkan BRF observation directions must point upward (direction 1: x 1, y 0, z 0.0005)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vulkan_test::thrown_message<std::invalid_argument>(
                      [&] { scene.simulate_brf({{0, 0, 1}, c.bad}, 1000, 2); }),
                  c.message);
        EXPECT_TRUE(sensor_unchanged());
        EXPECT_EQ(scene.optical_workspace(), nullptr);  // no view rendered
    }
    EXPECT_EQ(vulkan_test::thrown_message<std::invalid_argument>([&] { scene.simulate_brf({}, 1000, 2); }),
              "Vulkan BRF requires at least one observation direction: directions is empty");
}

// A view render that fails (here its workflow is not an image's) ends the
// call with its error, the scene's sensor restored.
TEST_F(BrfRender, AFailedViewRenderRestoresTheSensor) {
    scene_test::require_constant_optical_fields(scene, 0x1, "lidar");
    EXPECT_THROW(scene.simulate_brf({{0, 0, 1}}, 1000, 2), std::runtime_error);
    EXPECT_TRUE(sensor_unchanged());
}

}  // namespace
