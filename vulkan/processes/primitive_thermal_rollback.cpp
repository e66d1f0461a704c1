/*
 * Saves and restores the shared thermal state through the common helpers and adds the two cache
 * fields that belong to this scene.
 */
#include "vulkan/processes/primitive_thermal_rollback.h"

#include <utility>

#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {

PrimitiveThermalSnapshot VulkanSceneManager::snapshot_primitive_thermal_state() const {
    return PrimitiveThermalSnapshot{
        capture_primitive_thermal_state(state_, process_state_fields_, descriptors_, process_state_bindings_),
        compiled_revision_, fields_dirty_};
}

void VulkanSceneManager::restore_primitive_thermal_state(PrimitiveThermalSnapshot&& snapshot) noexcept {
    tarn::restore_primitive_thermal_state(std::move(snapshot.state), state_, process_state_fields_, descriptors_,
                                          process_state_bindings_);
    // Restored with descriptors_, so the cached revision and dirty flag match the tables again.
    compiled_revision_ = snapshot.compiled_revision;
    fields_dirty_ = snapshot.fields_dirty;
}

}  // namespace tarn::vulkan
