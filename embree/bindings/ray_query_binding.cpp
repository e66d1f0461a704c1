#include "embree/bindings/scene_method_wrappers.h"
#include "shared_bindings/scene/ray_query_arrays.h"

namespace tarn::bindings {

py::dict py_trace_closest(const EmbreeSceneManager& s, const F32ArrayC& origins, const F32ArrayC& directions,
                          float t_min, float t_max) {
    const std::vector<backend::Ray> rays = rays_from_arrays(origins, directions, t_min, t_max);
    std::vector<backend::RayHit> hits;
    {
        py::gil_scoped_release release;
        hits = s.trace_closest(rays);
    }
    return hit_arrays(hits);
}

}  // namespace tarn::bindings
