#pragma once
// A triangle mesh as the host hands it over, checked the same way on every
// backend.

#include <cstddef>
#include <vector>

#include "common/geometry/mesh_geometry.h"

namespace tarn::backend {

// Checks a mesh as the host hands it over; throws std::invalid_argument with
// the message naming the first fault, std::overflow_error when the mesh is too
// large for 32-bit numbering.
void validate_mesh(const MeshGeometry& mesh);

// Once a scene holds materials, every mesh must name one of them: a mesh
// naming none would render as a black surface nobody asked for. Throws
// std::out_of_range naming the first mesh that does not. A scene without
// materials (geometry for queries alone) passes.
void require_mesh_materials(const std::vector<MeshGeometry>& meshes, std::size_t material_count);

}  // namespace tarn::backend
