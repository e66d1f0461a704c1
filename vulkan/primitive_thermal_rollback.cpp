/*
 * Copies the scene's thermal fields by value into a snapshot, and moves them back when the guard
 * is destroyed while still armed.
 */
#include "vulkan/primitive_thermal_rollback.h"

#include <utility>

#include "vulkan/vulkan_scene_manager.h"

namespace tarn::vulkan {

PrimitiveThermalSnapshot VulkanSceneManager::snapshot_primitive_thermal_state() const {
    // The values are matched by position, so they must follow the order of the struct's members.
    return PrimitiveThermalSnapshot{state_.temperatures, state_.emissivities,    state_.process_state_revision,
                                    process_state_fields_, descriptors_,         process_state_bindings_,
                                    compiled_revision_,    fields_dirty_};
}

// Empties the snapshot's arrays into the scene, so a snapshot serves one restore.
// compiled_revision_ and fields_dirty_ return with descriptors_, so they again describe the tables
// beside them.
void VulkanSceneManager::restore_primitive_thermal_state(PrimitiveThermalSnapshot&& snapshot) noexcept {
    state_.temperatures = std::move(snapshot.temperatures);
    state_.emissivities = std::move(snapshot.emissivities);
    state_.process_state_revision = snapshot.process_state_revision;
    process_state_fields_ = std::move(snapshot.adapter);
    descriptors_ = std::move(snapshot.descriptors);
    process_state_bindings_ = snapshot.bindings;
    compiled_revision_ = snapshot.compiled_revision;
    fields_dirty_ = snapshot.fields_dirty;
}

PrimitiveThermalRollback::PrimitiveThermalRollback(VulkanSceneManager& scene)
    : scene_(scene), snapshot_(scene.snapshot_primitive_thermal_state()) {}

PrimitiveThermalRollback::~PrimitiveThermalRollback() {
    if (armed_) scene_.restore_primitive_thermal_state(std::move(snapshot_));
}

}  // namespace tarn::vulkan
