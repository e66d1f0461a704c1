// Build life cycle of a Vulkan scene: acceleration structures, the trace
// pipeline, refit, reuse and clearing for new materials.
#include <stdexcept>

#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {

void VulkanSceneManager::destroy_acceleration_structures() noexcept {
    top_level_ = TopLevel{};
    for (BottomLevel& mesh : mesh_structures_) {
        mesh.structure.release();
        mesh.indices.release();
        mesh.vertices.release();
        mesh.order.clear();
    }
}

void VulkanSceneManager::build_top_level_structure() {
    std::vector<int32_t> mesh_ids;
    std::vector<backend::Affine3x4> transforms;
    mesh_ids.reserve(instances_.size());
    transforms.reserve(instances_.size());
    for (const SceneInstance& inst : instances_) {
        mesh_ids.push_back(inst.mesh_id);
        transforms.push_back(inst.transform);
    }
    std::vector<VkDeviceAddress> addresses;
    addresses.reserve(mesh_structures_.size());
    for (const BottomLevel& mesh : mesh_structures_) addresses.push_back(mesh.structure.address);
    const auto records = top_level_instance_records(mesh_ids, transforms, addresses);
    top_level_ = TopLevel{};
    top_level_ = build_top_level(context_, records);
}

void VulkanSceneManager::build() {
    if (meshes_.empty())
        throw std::runtime_error("Vulkan: cannot build an empty scene; add a mesh with add_mesh first");
    check_top_level_instance_count(instances_.empty() ? meshes_.size() : instances_.size());
    compile_materials_for_build();
    built_ = false;
    destroy_acceleration_structures();
    if (instances_.empty()) add_identity_instance_per_mesh();
    for (std::size_t m = 0; m < meshes_.size(); ++m) mesh_structures_[m] = build_bottom_level(context_, meshes_[m]);
    complete_top_level();
}

void VulkanSceneManager::complete_top_level() {
    build_top_level_structure();
    compute_bounds();
    if (!trace_pipeline_) trace_pipeline_ = TracePipeline(context_, trace_shader_);
    ++geometry_build_revision_;
    geometry_changed_ = false;
    built_ = true;
}

// Every instance's mesh needs its bottom level: only build makes them, so a
// mesh added since the last build has none.
void VulkanSceneManager::require_mesh_structures_for_instances() const {
    bool complete = !meshes_.empty() && static_cast<bool>(mesh_structures_[0].structure);
    for (std::size_t i = 0; complete && i < instances_.size(); ++i)
        complete = static_cast<bool>(mesh_structures_[static_cast<std::size_t>(instances_[i].mesh_id)].structure);
    if (!complete) throw std::runtime_error("Vulkan: build the scene before updating instance transforms");
}

void VulkanSceneManager::refit_ias() {
    require_mesh_structures_for_instances();
    check_top_level_instance_count(instances_.size());
    built_ = false;
    complete_top_level();
}

void VulkanSceneManager::build_reuse_geometry() {
    if (!top_level_.structure) throw std::runtime_error("Vulkan: no acceleration structures to reuse; call build first");
    if (geometry_changed_) {
        throw std::runtime_error(
            "Vulkan: meshes, instances or transforms changed since the last build; call build or refit_ias "
            "instead of reusing the acceleration structures");
    }
    compile_materials_for_build();
    built_ = true;
}

// A build compiles the materials afresh, as every module's build does, so a
// material that does not fit the scene (a constant past the spectral table)
// is refused by build() rather than by a later pass.
void VulkanSceneManager::compile_materials_for_build() {
    fields_dirty_ = true;
    compile_material_fields();
}

void VulkanSceneManager::clear_for_reuse() {
    clear_scene_settings();
    compiled_revision_ = 0;
    fields_dirty_ = true;
    built_ = false;
}

}  // namespace tarn::vulkan
