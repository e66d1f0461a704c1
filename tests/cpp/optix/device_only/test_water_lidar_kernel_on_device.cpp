// The homogeneous-water LiDAR kernel file through the real driver: the CPU
// model's result bytes on a GPU, skipped where there is no device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/water_lidar/bathymetric_lidar_artifact.h"
#include "optix/device/cuda_device.h"
#include "optix/water_lidar/homogeneous_water_lidar_device.h"
#include "tests/cpp/optix/device_only/device_programs_run.h"

namespace {

using namespace tarn;

TEST(WaterLidarKernelOnDevice, GivesTheCpuResultRecord) {
    const std::string missing =
        test::cuda_device_unavailable("that the water LiDAR kernel file gives the CPU model's result records");
    if (!missing.empty()) GTEST_SKIP() << missing;
    // The runtime's primary context, current on this thread for the driver calls.
    ASSERT_EQ(cuda::set_device(0), cuda::kSuccess);
    ASSERT_EQ(cuda::synchronize(), cuda::kSuccess);

    water_lidar::BathymetricLidarArtifactInputV1 oblique;
    oblique.medium.absorption = 0.1f;
    oblique.medium.scattering = 0.05f;
    oblique.medium.phase_function_id = 0;
    oblique.medium.phase_asymmetry = 0.9f;
    oblique.incident_cosine_air = 0.6f;
    oblique.air_path_m = 523.25f;
    oblique.water_depth_m = 7.5f;
    oblique.sample_depth_m = 1.5f;
    oblique.sample_thickness_m = 0.25f;
    oblique.bottom_projected_response = 0.2f;
    water_lidar::BathymetricLidarArtifactInputV1 refused;
    refused.flags |= water_lidar::kBathymetricDeepWaterLeaving;
    for (const auto& input : {water_lidar::BathymetricLidarArtifactInputV1{}, oblique, refused}) {
        const auto gpu = backend::execute_homogeneous_water_lidar(
            cuda::driver_api(), nullptr, TARN_TEST_OPTIX_MODULE_DIR "/homogeneous_water_lidar.ptx", input);
        const auto cpu = water_lidar::run_bathymetric_lidar(input);
        // Exact but for the device's exp: a few ulps on the attenuated echoes.
        EXPECT_EQ(gpu.status, cpu.status);
        EXPECT_EQ(gpu.valid, cpu.valid);
        EXPECT_EQ(gpu.interface_bin, cpu.interface_bin);
        EXPECT_EQ(gpu.volume_bin, cpu.volume_bin);
        EXPECT_EQ(gpu.bottom_bin, cpu.bottom_bin);
        EXPECT_EQ(gpu.interface_reflectance, cpu.interface_reflectance);
        EXPECT_FLOAT_EQ(gpu.volume_backscatter, cpu.volume_backscatter);
        EXPECT_FLOAT_EQ(gpu.bottom_echo, cpu.bottom_echo);
        EXPECT_EQ(gpu.bottom_arrival_time_seconds, cpu.bottom_arrival_time_seconds);
    }
}

}  // namespace
