/*
 * Runs the analytic bathymetric LiDAR model once and returns its result together with an execution
 * record naming the backend, workflow, executor and wall time.
 */
#include "embree/homogeneous_water_lidar_executor.h"

#include <chrono>

namespace tarn::backend {

water_lidar::BathymetricLidarArtifactResultV1 execute_homogeneous_water_lidar_embree(
    const water_lidar::BathymetricLidarArtifactInputV1& input) {
    const auto start = std::chrono::steady_clock::now();
    water_lidar::BathymetricLidarArtifactResultV1 out;
    // Assigns only the base part of the result, which leaves the execution member for the lines
    // below.
    static_cast<water_lidar::BathymetricLidarResultRecordV1&>(out) = water_lidar::run_bathymetric_lidar(input);
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);

    ExecutionRecord& rec = out.execution;
    rec.backend = ExecutionBackend::embree;
    rec.workflow = ExecutionWorkflow::lidar_waveform;
    rec.executor = kHomogeneousWaterLidarExecutor;
    rec.native = true;
    rec.pipeline_create_jit_seconds = 0.0;
    // Nanoseconds to seconds: 2,500,000 ns becomes 0.0025.
    rec.dispatch_seconds = static_cast<double>(elapsed.count()) / 1e9;
    return out;
}

}  // namespace tarn::backend
