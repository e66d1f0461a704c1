#include "embree/integrators/backward_turbid_path.h"

#include <cmath>

#include "common/geometry/vector_math.h"
#include "embree/integrators/turbid_sun_path.h"

namespace tarn::embree {

void TurbidPath::travel_on_camera_ray(float length) noexcept {
    for (int32_t k = 0; k < active.count; ++k) active.path_lengths[k] += length;
    for (int32_t e = 0; e < observation.count; ++e)
        if (active.contains_instance(observation.instance_ids[e])) observation.path_lengths[e] += length;
}

TurbidSunVisibility turbid_sun_visibility(const BackwardContext& c, const TurbidPath& path, const float3& origin,
                                          int32_t band, const ActiveTurbidMedia* observation) {
    TurbidSunVisibility v;
    const TurbidSunPath sun = trace_turbid_sun_path(*c.scene, c.sun, observation, band, origin, path.active);
    if (sun.blocked) {
        v.blocked = true;
        return v;
    }
    v.plain = std::exp(-sun.optical_depth);
    v.hotspot = observation != nullptr
                    ? turbid_hotspot_sun_transmittance(*c.scene, sun, *observation, c.sun, -path.ray.d)
                    : v.plain;
    return v;
}

}  // namespace tarn::embree
