#pragma once
// The homogeneous-water LiDAR integrator on the device: a PTX kernel loaded
// from a file through the CUDA driver, run once on one thread with one input
// and one output record. Nothing survives a call.

#include <string>
#include <vector>

#include "common/water_lidar/bathymetric_lidar_artifact.h"
#include "optix/device/cuda_driver_api.h"

namespace tarn {
class OptiXContext;
}

namespace tarn::backend {

// The kernel file's bytes with a NUL appended; refuses a file that does not
// open.
std::vector<char> read_kernel_image(const std::string& kernel_path);

// Through the driver library on the context's stream.
water_lidar::BathymetricLidarArtifactResultV1 execute_homogeneous_water_lidar_optix(
    OptiXContext& context, const std::string& kernel_path, const water_lidar::BathymetricLidarArtifactInputV1& input);

// Through `driver` on `stream`: what the driver-library form runs, open to a
// stand-in driver.
water_lidar::BathymetricLidarArtifactResultV1 execute_homogeneous_water_lidar(
    const cuda::DriverApi& driver, void* stream, const std::string& kernel_path,
    const water_lidar::BathymetricLidarArtifactInputV1& input);

}  // namespace tarn::backend
