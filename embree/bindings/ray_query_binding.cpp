/*
 * Turns origin and direction arrays into rays, traces them through trace_released and returns the
 * hits as a Python dict.
 */
#include "embree/bindings/scene_method_wrappers.h"
#include "shared_bindings/scene/ray_query_arrays.h"

namespace tarn::bindings {

py::dict py_trace_closest(const EmbreeSceneManager& s, const py::object& origins, const py::object& directions,
                          float t_min, float t_max) {
    return hit_arrays(trace_released(s, rays_from_arrays(origins, directions, t_min, t_max)));
}

}  // namespace tarn::bindings
