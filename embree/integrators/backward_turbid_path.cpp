/*
 * Finds the sun's transmittance at a point of a backward path, using the path's active media and
 * its reversed ray direction as the view direction.
 */
#include "embree/integrators/backward_turbid_path.h"

#include "common/geometry/vector_math.h"
#include "embree/integrators/turbid_sun_path.h"

namespace tarn::embree {

TurbidVisibility turbid_sun_visibility(const BackwardContext& c, const TurbidPath& path, const float3& origin,
                                       int32_t band, const ActiveTurbidMedia* observation) {
    return turbid_visibility(*c.scene, c.sun, origin, band, path.active, observation, -path.ray.d);
}

}  // namespace tarn::embree
