/*
 * Asks the shared turbid visibility routine about the sun as seen from a point on a path, passing
 * the path's active media and its walk direction reversed.
 */
#include "embree/integrators/backward/backward_turbid_path.h"

#include "common/geometry/vector_math.h"

namespace tarn::embree {

transport::TurbidVisibility turbid_sun_visibility(const BackwardContext& c, const TurbidPath& path,
                                                  const float3& origin, int32_t band,
                                                  const transport::ActiveTurbidMedia* observation) {
    return transport::turbid_visibility(c.query, c.tables, c.sun, origin, band, path.walk.active, observation,
                                        -path.walk.direction);
}

}  // namespace tarn::embree
