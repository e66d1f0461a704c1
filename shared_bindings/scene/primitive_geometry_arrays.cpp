/*
 * Flattens per-primitive records into separate NumPy arrays, one per property. Row i of every
 * array describes the same primitive, because each loop walks the input vector in order. An empty
 * vector gives arrays with zero rows.
 */
#include "shared_bindings/scene/primitive_geometry_arrays.h"

#include <cstring>

namespace tarn::bindings {

py::array_t<float> primitive_normals(const std::vector<backend::PrimitiveGeometry>& primitives) {
    py::array_t<float> out({static_cast<py::ssize_t>(primitives.size()), py::ssize_t{3}});
    float* dst = out.mutable_data();
    for (const auto& p : primitives) {
        // Copies the whole member while the cursor moves three floats, so the two sizes must agree
        // or rows would overlap or leave gaps.
        std::memcpy(dst, p.normal, sizeof(p.normal));
        dst += 3;
    }
    return out;
}

py::dict pack_primitive_geometry(const std::vector<backend::PrimitiveGeometry>& primitives) {
    const auto n = static_cast<py::ssize_t>(primitives.size());
    py::array_t<float> vertices({n, py::ssize_t{3}, py::ssize_t{3}});
    py::array_t<float> areas(n);
    py::array_t<int32_t> material_ids(n), instance_ids(n), primitive_ids(n);
    float *v = vertices.mutable_data(), *area = areas.mutable_data();
    int32_t *material = material_ids.mutable_data(), *instance = instance_ids.mutable_data();
    int32_t* primitive = primitive_ids.mutable_data();
    for (py::ssize_t i = 0; i < n; ++i) {
        const auto& p = primitives[static_cast<std::size_t>(i)];
        // Nine floats per primitive, three corners of three coordinates: primitive 2 starts at
        // float 18.
        std::memcpy(v + 9 * i, p.vertices, sizeof(p.vertices));
        area[i] = p.area;
        material[i] = p.material_id;
        instance[i] = p.instance_id;
        primitive[i] = p.primitive_id;
    }
    py::dict out;
    out["vertices"] = vertices;
    // Built by a second pass over the same vector, so its rows line up with the arrays filled
    // above.
    out["normals"] = primitive_normals(primitives);
    out["areas"] = areas;
    out["material_ids"] = material_ids;
    out["instance_ids"] = instance_ids;
    out["primitive_ids"] = primitive_ids;
    return out;
}

}  // namespace tarn::bindings
