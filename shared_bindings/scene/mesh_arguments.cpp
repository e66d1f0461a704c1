#include "shared_bindings/scene/mesh_arguments.h"

namespace tarn::bindings {

MeshLists mesh_lists(const F32Array& vertices, const F32Array& normals, const py::object& indices_arg,
                     const py::object& texcoords) {
    const I32ArrayC indices = exact_int32_array(indices_arg, "indices");
    if (!has_shape_n_by(vertices, 3) || !has_shape_n_by(normals, 3) || !has_shape_n_by(indices, 3))
        throw py::value_error("vertices, normals, and indices must have shape (N, 3)");
    MeshLists m;
    if (!texcoords.is_none()) {
        F32Array t(texcoords);
        if (!has_shape_n_by(t, 2) || t.shape(0) != vertices.shape(0))
            throw py::value_error("texcoords must have shape (N, 2) matching vertices");
        m.texcoords = rows_float2(t);
    }
    m.vertices = rows_float3(vertices);
    m.normals = rows_float3(normals);
    m.triangles = rows_int3(indices);
    return m;
}

}  // namespace tarn::bindings
