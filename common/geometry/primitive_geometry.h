/*
 * Flattens instanced meshes into per-primitive lists that share one numbering. Each instance's
 * mesh is resolved and checked by instance_mesh; instance_primitive_offsets sums the triangle
 * counts, and its last entry sizes the geometry and material lists. Those two walk instances and
 * triangles in the same order, and the areas are read off the geometry, so entry n describes the
 * same primitive in all three.
 */
#pragma once
// Global primitive numbering and the world-space description of every
// primitive. Instances are taken in insertion order and, within an instance,
// the triangles of its mesh in mesh order.

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "common/geometry/affine_transform.h"
#include "common/geometry/mesh_geometry.h"
#include "common/scene/table_entry.h"

namespace tarn::backend {

struct PrimitiveGeometry {
    float vertices[3][3] = {};  // world space, triangle vertex order
    float normal[3] = {0, 0, 1};
    float uvs[3][2] = {};
    float area = 0.0f;
    int32_t material_id = 0;
    int32_t instance_id = 0;
    // Index within the instance's own mesh; the global number is the instance's entry in
    // instance_primitive_offsets plus this.
    int32_t primitive_id = 0;
    bool has_uv = false;
};

// The world-space record of triangle `primitive_id` of `mesh` under `xform`.
PrimitiveGeometry make_primitive_geometry(const MeshGeometry& mesh, const Affine3x4& xform, int32_t instance_id,
                                          int32_t primitive_id);

// Mesh of each instance, checked against the mesh list (std::out_of_range).
template <class Instance>
const MeshGeometry& instance_mesh(const std::vector<MeshGeometry>& meshes, const Instance& inst) {
    // Tested before the cast below, where a negative id would turn into a huge index.
    if (!table_has_entry(inst.mesh_id, meshes.size()))
        throw std::out_of_range("instance references a mesh outside the mesh list");
    // The result refers into `meshes`, so it is valid only while that vector lives and does not
    // reallocate.
    return meshes[static_cast<std::size_t>(inst.mesh_id)];
}

template <class Instance>
std::vector<int32_t> instance_triangle_counts(const std::vector<MeshGeometry>& meshes,
                                              const std::vector<Instance>& instances) {
    std::vector<int32_t> counts;
    counts.reserve(instances.size());
    for (const Instance& inst : instances) counts.push_back(static_cast<int32_t>(instance_mesh(meshes, inst).indices.size()));
    return counts;
}

// Instances need `mesh_id` and a row-major `transform`.
template <class Instance>
std::vector<int32_t> instance_primitive_offsets(const std::vector<MeshGeometry>& meshes,
                                                const std::vector<Instance>& instances) {
    std::vector<int32_t> offsets;
    offsets.reserve(instances.size() + 1);
    int32_t total = 0;
    // The leading 0 makes one entry more than there are instances: meshes of 2 and 3 triangles
    // give {0, 2, 5}, so instance 1 owns primitives 2 to 4. With no instances the list is {0},
    // which keeps back() valid for the callers below.
    offsets.push_back(0);
    for (const Instance& inst : instances) {
        total += static_cast<int32_t>(instance_mesh(meshes, inst).indices.size());
        offsets.push_back(total);
    }
    return offsets;
}

template <class Instance>
std::vector<PrimitiveGeometry> primitive_geometry(const std::vector<MeshGeometry>& meshes,
                                                  const std::vector<Instance>& instances) {
    std::vector<PrimitiveGeometry> out;
    // Computing the offsets visits every instance's mesh, so a bad mesh_id throws before any
    // record is built.
    out.reserve(static_cast<std::size_t>(instance_primitive_offsets(meshes, instances).back()));
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const MeshGeometry& mesh = instance_mesh(meshes, instances[i]);
        for (std::size_t j = 0; j < mesh.indices.size(); ++j) {
            out.push_back(make_primitive_geometry(mesh, instances[i].transform, static_cast<int32_t>(i),
                                                  static_cast<int32_t>(j)));
        }
    }
    return out;
}

// Every primitive carries its mesh's material: no world-space geometry needed.
template <class Instance>
std::vector<int32_t> primitive_material_ids(const std::vector<MeshGeometry>& meshes,
                                            const std::vector<Instance>& instances) {
    std::vector<int32_t> out;
    out.reserve(static_cast<std::size_t>(instance_primitive_offsets(meshes, instances).back()));
    for (const Instance& inst : instances) {
        const MeshGeometry& mesh = instance_mesh(meshes, inst);
        // Repeats the id once per triangle; a mesh without triangles adds nothing.
        out.insert(out.end(), mesh.indices.size(), mesh.material_id);
    }
    return out;
}

template <class Instance>
std::vector<float> primitive_areas(const std::vector<MeshGeometry>& meshes, const std::vector<Instance>& instances) {
    std::vector<float> out;
    // Areas come from the full world-space records, so the instance transform's scaling is
    // included.
    const auto prims = primitive_geometry(meshes, instances);
    out.reserve(prims.size());
    for (const auto& p : prims) out.push_back(p.area);
    return out;
}

}  // namespace tarn::backend
