#pragma once
// The arrays of an add_mesh call, checked for the shapes the binding owns
// and turned into the lists every backend's scene takes.

#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/geometry/vector_types.h"
#include "common/validation/value_rules.h"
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

// A (12,) transform read through its strides; ValueError "xform must have
// shape (12,)" for any other shape.
inline std::array<float, 12> read_xform(const F32Array& xform) {
    if (xform.ndim() != 1 || xform.shape(0) != 12) throw py::value_error("xform must have shape (12,)");
    auto v = xform.unchecked<1>();
    std::array<float, 12> m;
    for (py::ssize_t k = 0; k < 12; ++k) m[static_cast<std::size_t>(k)] = v(k);
    return m;
}

// The rows of a (N, 12) transform array, or nothing for another shape;
// refused by the declared row count (beyond what the bindings index or the
// machine's memory holds) before anything is copied.
inline std::optional<F32ArrayC> transform_rows(const py::object& value, const char* name) {
    const py::array declared = declared_array(value, name);
    if (!has_shape_n_by(declared, 12)) return std::nullopt;
    backend::require_allocation("instance transforms", static_cast<uint64_t>(declared.shape(0)), 12 * sizeof(float));
    return F32ArrayC(declared);
}

// The name of add_instances_xform's array: xforms, transforms on the Vulkan
// class.
inline constexpr char kXformsArgument[] = "xforms";
inline constexpr char kTransformsArgument[] = "transforms";

// add_instances_xform as the Python classes offer it: one instance per row
// of a (N, 12) array given as the argument `Name`; ValueError "<Name> must
// have shape (N, 12)" for another shape, and refusals of a row name it
// "<Name> row <r>".
template <class Scene, const char* Name>
int32_t add_instances_from_array(Scene& s, int32_t mesh_id, const py::object& rows_arg) {
    const std::optional<F32ArrayC> rows = transform_rows(rows_arg, Name);
    if (!rows) throw py::value_error(std::string(Name) + " must have shape (N, 12)");
    return s.add_instances_xform(mesh_id, rows->data(), static_cast<std::size_t>(rows->shape(0)), Name);
}

}  // namespace tarn::bindings
