/*
 * Builds the photon source's view from a Vulkan scene, taking the box corners from the scene's
 * current bounds.
 */
#include "vulkan/passes/photons/photon_source_view.h"

#include "common/scene/forward_source_view.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {

transport::ForwardSourceView photon_source_view(const VulkanSceneManager& scene) noexcept {
    return forward_source_view(scene, scene.bounds().min, scene.bounds().max);
}

}  // namespace tarn::vulkan
