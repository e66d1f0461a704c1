#include "embree/homogeneous_water_lidar_executor.h"

#include <chrono>

namespace tarn::backend {

integrator::BathymetricLidarArtifactResultV1 execute_homogeneous_water_lidar_embree(
    const integrator::BathymetricLidarArtifactInputV1& input) {
    const auto start = std::chrono::steady_clock::now();
    const auto result =
        integrator::simulate_homogeneous_water_lidar(integrator::to_homogeneous_water_lidar_request(input));
    auto out = integrator::to_bathymetric_lidar_artifact_result(result);
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);

    ExecutionRecord& rec = out.execution;
    rec.backend = ExecutionBackend::embree;
    rec.workflow = ExecutionWorkflow::lidar_waveform;
    rec.executor = kHomogeneousWaterLidarExecutor;
    rec.native = true;
    rec.pipeline_create_jit_seconds = 0.0;
    rec.dispatch_seconds = static_cast<double>(elapsed.count()) / 1e9;
    return out;
}

}  // namespace tarn::backend
