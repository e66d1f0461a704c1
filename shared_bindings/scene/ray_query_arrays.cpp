#include "shared_bindings/scene/ray_query_arrays.h"

#include <algorithm>
#include <stdexcept>

namespace tarn::bindings {

std::vector<backend::Ray> rays_from_arrays(const F32ArrayC& origins, const F32ArrayC& directions, float t_min,
                                           float t_max) {
    if (!has_shape_n_by(origins, 3) || !has_shape_n_by(directions, 3) || origins.shape(0) != directions.shape(0))
        throw std::invalid_argument("origins and directions must have matching shape (N, 3)");
    const auto n = static_cast<std::size_t>(origins.shape(0));
    std::vector<backend::Ray> rays(n);
    const float* o = origins.data();
    const float* d = directions.data();
    for (std::size_t i = 0; i < n; ++i) {
        rays[i].origin = {o[3 * i], o[3 * i + 1], o[3 * i + 2]};
        rays[i].direction = {d[3 * i], d[3 * i + 1], d[3 * i + 2]};
        rays[i].tmin = t_min;
        rays[i].tmax = t_max;
    }
    return rays;
}

py::dict hit_arrays(const std::vector<backend::RayHit>& hits) {
    const auto rows = static_cast<py::ssize_t>(hits.size());
    py::array_t<float> t(rows), normal({rows, py::ssize_t{3}}), geometric({rows, py::ssize_t{3}});
    py::array_t<int32_t> instance(rows), primitive(rows), global(rows), material(rows);
    py::array_t<bool> hit(rows), back(rows);
    float *t_out = t.mutable_data(), *normal_out = normal.mutable_data(), *geometric_out = geometric.mutable_data();
    int32_t *instance_out = instance.mutable_data(), *primitive_out = primitive.mutable_data();
    int32_t *global_out = global.mutable_data(), *material_out = material.mutable_data();
    bool *hit_out = hit.mutable_data(), *back_out = back.mutable_data();
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const backend::RayHit& h = hits[i];
        t_out[i] = h.t;
        instance_out[i] = h.instance_id;
        primitive_out[i] = h.primitive_id;
        global_out[i] = h.global_primitive_id;
        hit_out[i] = h.hit;
        back_out[i] = h.is_back_face;
        const float nn[3] = {h.normal.x, h.normal.y, h.normal.z};
        const float ng[3] = {h.geometric_normal.x, h.geometric_normal.y, h.geometric_normal.z};
        std::copy(nn, nn + 3, normal_out + 3 * i);
        std::copy(ng, ng + 3, geometric_out + 3 * i);
        material_out[i] = h.material_id;
    }
    py::dict out;
    out["t"] = t;
    out["instance_id"] = instance;
    out["primitive_id"] = primitive;
    out["global_primitive_id"] = global;
    out["hit"] = hit;
    out["is_back_face"] = back;
    out["normal"] = normal;
    out["geometric_normal"] = geometric;
    out["material_id"] = material;
    return out;
}

}  // namespace tarn::bindings
