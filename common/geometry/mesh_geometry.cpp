/*
 * Grows an axis-aligned box over the vertex list alone, so vertices no triangle uses count too.
 */
#include "common/geometry/mesh_geometry.h"

#include <algorithm>

namespace tarn::backend {

MeshBounds mesh_bounds(const MeshGeometry& mesh) {
    MeshBounds b;
    if (mesh.vertices.empty()) return b;
    // Starting from a vertex, not zero, keeps x values 2 and 5 at 2..5 rather than 0..5.
    b.min = b.max = mesh.vertices.front();
    for (const float3& v : mesh.vertices) {
        b.min = {std::min(b.min.x, v.x), std::min(b.min.y, v.y), std::min(b.min.z, v.z)};
        b.max = {std::max(b.max.x, v.x), std::max(b.max.y, v.y), std::max(b.max.z, v.z)};
    }
    return b;
}

}  // namespace tarn::backend
