#pragma once
// One triangle mesh as the host adds it, before any backend builds it.

#include <cstdint>
#include <vector>

#include "common/geometry/vector_types.h"

namespace tarn::backend {

struct MeshGeometry {
    std::vector<float3> vertices;   // mesh space; never empty
    std::vector<float3> normals;    // empty or one per vertex
    std::vector<float2> texcoords;  // empty or one per vertex
    std::vector<int3> indices;      // every index in [0, vertex count); never empty
    int32_t material_id = 0;        // negative: no material
};

// Axis-aligned box of a mesh's vertices in mesh space.
struct MeshBounds {
    float3 min, max;
};
MeshBounds mesh_bounds(const MeshGeometry& mesh);

}  // namespace tarn::backend
