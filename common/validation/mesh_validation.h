#pragma once
// A triangle mesh as the host hands it over, checked the same way on every
// backend.

#include "common/geometry/mesh_geometry.h"

namespace tarn::backend {

// Checks a mesh as the host hands it over; throws std::invalid_argument with
// the message naming the first fault, std::overflow_error when the mesh is too
// large for 32-bit numbering.
void validate_mesh(const MeshGeometry& mesh);

}  // namespace tarn::backend
