/*
 * Translates device triangle numbers back to the caller's, singly or as one table over all
 * instances.
 */
#include "vulkan/scene/primitive_order.h"

#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {

uint32_t caller_triangle(const VulkanSceneManager& scene, std::size_t m, std::size_t k) {
    const std::vector<uint32_t>& order = scene.device_triangle_order(m);
    // An empty order, as for a mesh not yet built, falls through to k itself.
    return k < order.size() ? order[k] : static_cast<uint32_t>(k);
}

std::vector<int32_t> instance_device_primitive_order(const VulkanSceneManager& scene) {
    std::vector<int32_t> out;
    for (const SceneInstance& inst : scene.instances()) {
        const auto m = static_cast<std::size_t>(inst.mesh_id);
        const std::size_t count = scene.meshes()[m].indices.size();
        // A two-triangle mesh with order {1, 0} placed twice contributes 1, 0, 1, 0.
        for (std::size_t k = 0; k < count; ++k) out.push_back(static_cast<int32_t>(caller_triangle(scene, m, k)));
    }
    return out;
}

}  // namespace tarn::vulkan
