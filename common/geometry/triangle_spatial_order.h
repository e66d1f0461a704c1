#pragma once
// The triangles of a mesh in spatial (Morton) order of their centroids. A
// device whose acceleration-structure build degrades with the input order
// builds from this order; the order maps each built position back to the
// caller's triangle so every id and table stays in the caller's numbering.

#include <cstdint>
#include <vector>

#include "common/geometry/mesh_geometry.h"

namespace tarn::backend {

// order[k] is the caller's index of the k-th triangle in Morton order of the
// centroids on a 2^10 grid per axis over the mesh's box; equal codes keep the
// caller's order, so the result depends only on the mesh.
std::vector<uint32_t> triangle_spatial_order(const MeshGeometry& mesh);

}  // namespace tarn::backend
