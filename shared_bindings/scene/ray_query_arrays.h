#pragma once
// trace_closest as the Python classes offer it: rays made from arrays, and
// the hit records returned as arrays, the same on every backend.

#include <vector>

#include "common/execution/usable_cpus.h"
#include "common/geometry/ray.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/execution/interpreter_exit.h"

namespace tarn::bindings {

// One ray per row; ValueError "origins and directions must have matching
// shape (N, 3)". Directions are taken as given, not normalised.
std::vector<backend::Ray> rays_from_arrays(const py::object& origins, const py::object& directions, float t_min,
                                           float t_max);

// The scene's trace_closest, with the interpreter lock released while it runs.
template <class Scene>
std::vector<backend::RayHit> trace_released(const Scene& s, const std::vector<backend::Ray>& rays) {
    backend::size_openmp_to_usable_cpus();
    const ReleasedInterpreter release;
    return s.trace_closest(rays);
}

// "t", "instance_id", "primitive_id", "global_primitive_id", "hit",
// "is_back_face", "normal", "geometric_normal", "material_id", one row per hit.
py::dict hit_arrays(const std::vector<backend::RayHit>& hits);

}  // namespace tarn::bindings
