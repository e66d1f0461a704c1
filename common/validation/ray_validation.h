#pragma once
// Rays handed to a scene's closest-hit query, checked the same way on every
// backend before any is traced.

#include <vector>

#include "common/geometry/ray.h"

namespace tarn::backend {

// Each ray in turn: distances as require_ray_interval asks ("t_min must be
// finite and >= 0", "t_max must be at least t_min"), the origin within world
// coordinates ("origins must be finite and within +-1e+09") and a usable
// direction ("each row of directions must be a finite non-zero vector").
// std::invalid_argument for the first ray that breaks one.
void require_traceable_rays(const std::vector<Ray>& rays);

}  // namespace tarn::backend
