// Queries over the global primitive numbering; derived from the current mesh
// and instance lists, built or not.
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

std::vector<backend::PrimitiveGeometry> EmbreeSceneManager::primitive_geometry() const {
    return backend::primitive_geometry(meshes_, instances_);
}

std::vector<int32_t> EmbreeSceneManager::primitive_material_ids() const {
    return backend::primitive_material_ids(meshes_, instances_);
}

std::vector<float> EmbreeSceneManager::primitive_areas() const { return backend::primitive_areas(meshes_, instances_); }

std::vector<int32_t> EmbreeSceneManager::instance_triangle_counts() const {
    return backend::instance_triangle_counts(meshes_, instances_);
}

std::vector<int32_t> EmbreeSceneManager::instance_primitive_offsets() const {
    return backend::instance_primitive_offsets(meshes_, instances_);
}

}  // namespace tarn::embree
