// Direct-mode LiDAR: one record per pulse whose central ray first hits a
// surface within the range window.
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/lidar/lidar_echo_accumulation.h"
#include "common/lidar/lidar_echo_reflectance.h"
#include "common/lidar/lidar_return_extraction.h"
#include "embree/embree_scene_manager.h"
#include "embree/lidar/lidar_pulse_tracer.h"

namespace tarn::embree {

bool LidarPulseTracer::trace_direct(int32_t pulse_index, const float3& origin, const float3& direction,
                                    std::vector<lidar::LidarReturnRecord>& points) const {
    const backend::RayHit hit = scene_.trace_ray(origin, direction, kRayTMin, kRayTMax, false);
    if (!hit.hit) return false;
    const float r = length(hit.position - origin);
    if (!(r >= grid_.min_range && r <= grid_.max_range)) return false;

    FieldContext c = field_context_from_hit(hit, HitDifferentials::Ignore);
    c.is_back_face = hit.is_back_face;
    c.band = 0;
    c.wavelength_nm = band_wavelength_or(closures_, 0, 0.0f);
    const float rho = lidar::lidar_surface_echo_reflectance(closures_, c);
    // The shading normal faces the incoming ray, so the echo is seen under
    // the cosine with the reversed pulse direction.
    const float cosine = dot(-direction, hit.normal);
    const float intensity = lidar::lidar_direct_intensity(rho, cosine, beam_.pulse_energy, beam_.sensor_area, r);
    lidar::lidar_returns::append_direct(points, hit.position.x, hit.position.y, hit.position.z, intensity, r,
                                          static_cast<float>(pulse_index));
    return true;
}

}  // namespace tarn::embree
