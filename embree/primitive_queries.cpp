// Queries over the global primitive numbering; derived from the current mesh
// and instance lists, built or not.
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

std::vector<backend::PrimitiveGeometry> EmbreeSceneManager::primitive_geometry() const {
    return backend::primitive_geometry(meshes_, instances_);
}

// Every primitive carries its mesh's material: no world-space geometry needed.
std::vector<int32_t> EmbreeSceneManager::primitive_material_ids() const {
    std::vector<int32_t> out;
    out.reserve(static_cast<std::size_t>(primitive_count_));
    for (const EmbreeInstance& inst : instances_) {
        const backend::MeshGeometry& mesh = backend::instance_mesh(meshes_, inst);
        out.insert(out.end(), mesh.indices.size(), mesh.material_id);
    }
    return out;
}

std::vector<float> EmbreeSceneManager::primitive_areas() const {
    std::vector<float> out;
    const auto prims = primitive_geometry();
    out.reserve(prims.size());
    for (const auto& p : prims) out.push_back(p.area);
    return out;
}

std::vector<int32_t> EmbreeSceneManager::instance_triangle_counts() const {
    std::vector<int32_t> out;
    out.reserve(instances_.size());
    for (const EmbreeInstance& inst : instances_)
        out.push_back(static_cast<int32_t>(meshes_[static_cast<std::size_t>(inst.mesh_id)].indices.size()));
    return out;
}

std::vector<int32_t> EmbreeSceneManager::instance_primitive_offsets() const {
    return backend::instance_primitive_offsets(meshes_, instances_);
}

}  // namespace tarn::embree
