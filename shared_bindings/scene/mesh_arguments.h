#pragma once
// The arrays of an add_mesh call, checked for the shapes the binding owns
// and turned into the lists every backend's scene takes.

#include <vector>

#include "common/geometry/vector_types.h"
#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {

struct MeshLists {
    std::vector<float3> vertices;
    std::vector<float3> normals;
    std::vector<int3> triangles;
    std::vector<float2> texcoords;
};

// Indices are taken as 32-bit integers without wrapping or truncating
// (exact_int32_array); then ValueError "vertices, normals, and indices must
// have shape (N, 3)" or "texcoords must have shape (N, 2) matching vertices".
// The contents are the scene's to check.
MeshLists mesh_lists(const py::object& vertices, const py::object& normals, const py::object& indices,
                     const py::object& texcoords);

// add_mesh as the Python classes offer it.
template <class Scene>
int32_t add_mesh_from_arrays(Scene& s, const py::object& vertices, const py::object& normals, const py::object& indices,
                             int32_t material_id, const py::object& texcoords) {
    const MeshLists m = mesh_lists(vertices, normals, indices, texcoords);
    return s.add_mesh(m.vertices, m.normals, m.triangles, material_id, m.texcoords);
}

}  // namespace tarn::bindings
