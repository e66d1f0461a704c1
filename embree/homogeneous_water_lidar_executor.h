#pragma once
// The CPU executor of the bathymetric LiDAR workflow: the analytic model
// wrapped with its execution record.

#include "common/water_lidar/bathymetric_lidar_artifact.h"

namespace tarn::backend {

inline constexpr const char* kHomogeneousWaterLidarExecutor = "embree.cpp.homogeneous_water_lidar";

water_lidar::BathymetricLidarArtifactResultV1 execute_homogeneous_water_lidar_embree(
    const water_lidar::BathymetricLidarArtifactInputV1& input);

}  // namespace tarn::backend
