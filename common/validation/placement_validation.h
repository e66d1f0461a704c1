#pragma once
// The transform that places a mesh as an instance, checked the same way on
// every backend.

#include <string>

#include "common/geometry/mesh_geometry.h"

namespace tarn::backend {

// A row-major 3x4 transform usable as require_affine_transform asks, that
// keeps every corner of the mesh's box (`bounds`, mesh space) within world
// coordinates: std::invalid_argument naming `name`, e.g. "<name> places the
// mesh: its world box must be finite and within +-1e+09".
void require_placement(const std::string& name, const float* xform, const MeshBounds& bounds);

}  // namespace tarn::backend
