#pragma once
// The thermal state of a Vulkan scene's primitives as a process changes it:
// the shared snapshot (common/state_fields/primitive_thermal_rollback.h) and
// the revision and staleness of the field tables compiled from it, which
// this scene caches; and the shared rollback over it.

#include <cstdint>

#include "common/state_fields/primitive_thermal_rollback.h"

namespace tarn::vulkan {

class VulkanSceneManager;

struct PrimitiveThermalSnapshot {
    PrimitiveThermalState state;
    uint64_t compiled_revision = 0;
    bool fields_dirty = true;
};

using PrimitiveThermalRollback = tarn::PrimitiveThermalRollback<VulkanSceneManager>;

}  // namespace tarn::vulkan
