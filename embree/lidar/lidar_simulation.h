#pragma once
// Time-resolved LiDAR on the processor: waveforms with their extracted
// returns, or the direct return of each pulse, and the timeline summary.

#include <cstdint>

#include "common/requests/lidar_request.h"
#include "embree/integrators/shared/progress_callback.h"
#include "common/lidar/lidar_result.h"

namespace tarn::embree {

class EmbreeSceneManager;

// Checks the request (common/validation/requests/lidar_request_checks.h) and the
// field-program contract before any work.
lidar::LidarResult simulate_lidar(const EmbreeSceneManager& scene, const requests::LidarRequest& request,
                           const ProgressCallback& progress = {});

}  // namespace tarn::embree
