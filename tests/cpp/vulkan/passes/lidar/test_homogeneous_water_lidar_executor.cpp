// The bathymetric LiDAR executor: everything it makes lives for one call, its
// record names the executor with both timings, and a shader that writes
// nothing reads back zeros rather than an earlier call's record.

#include <gtest/gtest.h>

#include <string>

#include "../../lavapipe_device.h"
#include "vulkan/passes/lidar/homogeneous_water_lidar_executor.h"
#include "vulkan/device/vulkan_context.h"

namespace {

using tarn::water_lidar::BathymetricLidarArtifactInputV1;

class HomogeneousWaterLidarExecutor : public vulkan_test::LavapipeTest {};

TEST_F(HomogeneousWaterLidarExecutor, UnwrittenResultIsZeroAndNothingOutlivesTheCall) {
    const std::string module_shader = std::string(TARN_MODULE_SHADER_DIRECTORY) + "/homogeneous_water_lidar.spv";
    BathymetricLidarArtifactInputV1 input;
    input.air_path_m = 100.0f;
    const uint64_t objects = context().pipeline_objects_created();
    const auto real = tarn::backend::execute_homogeneous_water_lidar_vulkan(context(), module_shader, input);
    EXPECT_EQ(real.valid, 1);
    EXPECT_EQ(real.interface_bin, 1000);
    EXPECT_EQ(real.execution.executor, "vulkan.slang.homogeneous_water_lidar");
    EXPECT_EQ(real.execution.backend, tarn::backend::ExecutionBackend::vulkan);
    EXPECT_EQ(real.execution.workflow, tarn::backend::ExecutionWorkflow::lidar_waveform);
    EXPECT_TRUE(real.execution.native);
    EXPECT_GT(real.execution.pipeline_create_jit_seconds, 0.0);
    EXPECT_GT(real.execution.dispatch_seconds, 0.0);
    EXPECT_TRUE(real.execution.field_program_profile.empty());

    const auto blank = tarn::backend::execute_homogeneous_water_lidar_vulkan(
        context(), TARN_TEST_SHADER_DIRECTORY "/water_lidar_writes_nothing.spv", input);
    EXPECT_EQ(blank.interface_reflectance, 0.0f);
    EXPECT_EQ(blank.interface_arrival_time_seconds, 0.0f);
    EXPECT_EQ(blank.valid, 0);
    EXPECT_EQ(blank.interface_bin, 0);
    EXPECT_EQ(blank.bottom_bin, 0);
    // Each call made its three objects again.
    EXPECT_EQ(context().pipeline_objects_created(), objects + 6);
}

}  // namespace
