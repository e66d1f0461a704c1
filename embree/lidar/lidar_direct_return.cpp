// Direct-mode LiDAR: one record per pulse whose central ray first hits a
// surface within the range window.
#include "common/lidar/lidar_pulse_sampling.h"
#include "common/lidar/lidar_return_extraction.h"
#include "embree/embree_scene_manager.h"
#include "embree/lidar/lidar_pulse_tracer.h"

namespace tarn::embree {

bool LidarPulseTracer::trace_direct(int32_t pulse_index, const float3& origin, const float3& direction,
                                    std::vector<lidar::LidarReturnRecord>& points) const {
    lidar::LidarDirectReturn r;
    const auto closest = [this](const float3& o, const float3& d) { return trace(o, d); };
    if (!lidar::lidar_direct_return(closest, closures_, settings_, origin, direction, r)) return false;
    lidar::lidar_returns::append_direct(points, r.position.x, r.position.y, r.position.z, r.intensity, r.range,
                                        static_cast<float>(pulse_index));
    return true;
}

}  // namespace tarn::embree
