#pragma once
// Per-primitive geometry of a scene as NumPy arrays, the same on every backend.

#include <vector>

#include "common/geometry/primitive_geometry.h"
#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {

// "vertices" (n, 3, 3), "normals" (n, 3), "areas" (n,), "material_ids",
// "instance_ids" and "primitive_ids" (n,), filled in primitive order.
py::dict pack_primitive_geometry(const std::vector<backend::PrimitiveGeometry>& primitives);

// The unit geometric normals alone, (n, 3).
py::array_t<float> primitive_normals(const std::vector<backend::PrimitiveGeometry>& primitives);

}  // namespace tarn::bindings
