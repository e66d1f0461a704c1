/*
 * Converts between Python arrays and the native records on either side of a closest-hit query. Two
 * (N, 3) arrays become a vector of rays for trace_released in the header, and the hit records it
 * returns are split into one array per field. Order is kept both ways: row i of the arrays is
 * element i of the vector. Both conversions handle Python objects and so need the interpreter
 * lock, which trace_released gives up in between.
 */
#include "shared_bindings/scene/ray_query_arrays.h"

#include <algorithm>
#include <stdexcept>

namespace tarn::bindings {

std::vector<backend::Ray> rays_from_arrays(const py::object& origins_arg, const py::object& directions_arg,
                                           float t_min, float t_max) {
    // Shapes as declared first: nothing is converted for arrays that are refused.
    const py::array declared_origins = declared_array(origins_arg, "origins");
    const py::array declared_directions = declared_array(directions_arg, "directions");
    // The row counts are compared last, once both shapes have passed. The loop below indexes both
    // arrays with the origins' count, so (5, 3) against (4, 3) has to stop here.
    if (!has_shape_n_by(declared_origins, 3) || !has_shape_n_by(declared_directions, 3) ||
        declared_origins.shape(0) != declared_directions.shape(0))
        throw std::invalid_argument("origins and directions must have matching shape (N, 3)");
    // float32 views are read in place, through their strides.
    const F32Array origins(declared_origins), directions(declared_directions);
    // The views skip bounds checks on each element and rely on the shape test above. They point
    // into `origins` and `directions`, which must outlive them.
    const auto o = origins.unchecked<2>();
    const auto d = directions.unchecked<2>();
    const auto n = static_cast<std::size_t>(o.shape(0));
    // Zero rows are accepted and give an empty vector.
    std::vector<backend::Ray> rays(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<py::ssize_t>(i);
        rays[i].origin = {o(k, 0), o(k, 1), o(k, 2)};
        rays[i].direction = {d(k, 0), d(k, 1), d(k, 2)};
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
        // A record whose `hit` is false still fills its whole row, so the rows stay aligned with
        // the records.
        t_out[i] = h.t;
        instance_out[i] = h.instance_id;
        primitive_out[i] = h.primitive_id;
        global_out[i] = h.global_primitive_id;
        hit_out[i] = h.hit;
        back_out[i] = h.is_back_face;
        const float nn[3] = {h.normal.x, h.normal.y, h.normal.z};
        const float ng[3] = {h.geometric_normal.x, h.geometric_normal.y, h.geometric_normal.z};
        // The normals are packed three floats to a row: record 2 writes elements 6, 7 and 8.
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
