/*
 * Checks the arrays of a mesh by shape, then copies their rows into the lists a scene takes. Any
 * refusal is thrown before a list is returned, so a caller that passes the lists on stores nothing
 * from a bad call.
 */
#include "shared_bindings/scene/mesh_arguments.h"

namespace tarn::bindings {

MeshLists mesh_lists(const py::object& vertices_arg, const py::object& normals_arg, const py::object& indices_arg,
                     const py::object& texcoords) {
    // Shapes as declared before any conversion; float32 views are then read in place.
    const py::array declared_vertices = declared_array(vertices_arg, "vertices");
    const py::array declared_normals = declared_array(normals_arg, "normals");
    // Indices are converted ahead of the shape test, so their own refusal comes before the (N, 3)
    // message.
    const I32ArrayC indices = exact_int32_array(declared_array(indices_arg, "indices"), "indices");
    if (!has_shape_n_by(declared_vertices, 3) || !has_shape_n_by(declared_normals, 3) || !has_shape_n_by(indices, 3))
        throw py::value_error("vertices, normals, and indices must have shape (N, 3)");
    const F32Array vertices(declared_vertices), normals(declared_normals);
    MeshLists m;
    if (!texcoords.is_none()) {
        F32Array t(declared_array(texcoords, "texcoords"));
        if (!has_shape_n_by(t, 2) || t.shape(0) != vertices.shape(0))
            throw py::value_error("texcoords must have shape (N, 2) matching vertices");
        // Without texcoords the list stays empty, which is how the scene receives their absence.
        m.texcoords = rows_float2(t);
    }
    m.vertices = rows_float3(vertices);
    m.normals = rows_float3(normals);
    m.triangles = rows_int3(indices);
    return m;
}

}  // namespace tarn::bindings
