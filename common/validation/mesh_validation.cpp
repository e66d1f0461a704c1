/*
 * Checks a mesh in stages, each relying on the one before: list sizes first, then the 32-bit
 * limit, then each triangle's vertex numbers, and last the coordinate values. The first fault
 * found throws, and the mesh is left unchanged.
 */
#include "common/validation/mesh_validation.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "common/scene/table_entry.h"
#include "common/validation/request_validators.h"
#include "common/validation/value_rules.h"

namespace tarn::backend {

void validate_mesh(const MeshGeometry& mesh) {
    constexpr std::size_t kMaxCount = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
    // Beyond refusing a useless mesh, this keeps the front() call on the vertices below valid.
    if (mesh.vertices.empty()) throw std::invalid_argument("mesh must contain at least one vertex");
    if (mesh.indices.empty()) throw std::invalid_argument("mesh must contain at least one triangle");
    // Normals, like texture coordinates, are optional as a whole list; a partly filled one is
    // refused.
    if (!mesh.normals.empty() && mesh.normals.size() != mesh.vertices.size())
        throw std::invalid_argument("mesh normals must be empty or have one entry per vertex");
    if (!mesh.texcoords.empty() && mesh.texcoords.size() != mesh.vertices.size())
        throw std::invalid_argument("mesh texcoords must be empty or have one entry per vertex");
    // Primitive and vertex numbering is 32-bit throughout the system.
    if (mesh.vertices.size() > kMaxCount || mesh.indices.size() > kMaxCount)
        throw std::overflow_error("mesh exceeds the 32-bit vertex or triangle numbering");
    // The cast cannot lose anything, as the size was just held to INT32_MAX.
    const auto vertex_count = static_cast<int32_t>(mesh.vertices.size());
    for (std::size_t t = 0; t < mesh.indices.size(); ++t) {
        const int3& tri = mesh.indices[t];
        for (int32_t v : {tri.x, tri.y, tri.z}) {
            // The indices are signed, so a corner can be wrong by being negative as well as by
            // reaching the vertex count. The message gives the triangle's position, counted from
            // 0.
            if (!table_has_entry(v, vertex_count)) {
                throw std::invalid_argument("mesh triangle " + std::to_string(t) +
                                            " references a vertex outside the vertex buffer");
            }
        }
    }
    // A vertex far out is never hit and gives infinite areas; a non-finite
    // normal or texture coordinate poisons every path that meets it.
    require_world_coordinates("mesh vertices", &mesh.vertices.front().x, 3 * mesh.vertices.size());
    // The normals are read as one flat run of floats from the first x, three per entry, which
    // needs float3 to be packed without padding; texture coordinates are read the same way with
    // two. The empty check guards front().
    if (!mesh.normals.empty()) require_finite(&mesh.normals.front().x, 3 * mesh.normals.size(), "mesh normals");
    if (!mesh.texcoords.empty())
        require_finite(&mesh.texcoords.front().x, 2 * mesh.texcoords.size(), "mesh texcoords");
}

}  // namespace tarn::backend
