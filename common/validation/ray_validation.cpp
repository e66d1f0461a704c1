/*
 * Applies the shared value rules ray by ray, interval before origin before direction; an empty
 * list passes without any check.
 */
#include "common/validation/ray_validation.h"

#include "common/validation/value_rules.h"

namespace tarn::backend {

void require_traceable_rays(const std::vector<Ray>& rays) {
    for (const Ray& r : rays) {
        require_ray_interval(r.tmin, r.tmax);
        require_world_point("origins", r.origin);
        require_direction("each row of directions", r.direction);
    }
}

}  // namespace tarn::backend
