#pragma once
// The thermal state of a Vulkan scene's primitives as a process changes it:
// temperatures, emissivities, the published temperature field (adapter, its
// revision) and the field tables compiled from it. A process takes one before
// its first change and puts it back when it fails, so a failed process leaves
// the scene as it was.

#include <cstdint>
#include <vector>

#include "common/materials/field_records.h"
#include "common/state_fields/process_state_field_adapter.h"

namespace tarn::vulkan {

class VulkanSceneManager;

struct PrimitiveThermalSnapshot {
    std::vector<float> temperatures;
    std::vector<float> emissivities;
    uint64_t process_state_revision = 0;
    ProcessStateFieldAdapter adapter;
    std::vector<FieldDescriptor> descriptors;
    ProcessStateFieldBindings bindings{};
    uint64_t compiled_revision = 0;
    bool fields_dirty = true;
};

// Restores the snapshot on destruction unless keep_changes() was called.
class PrimitiveThermalRollback {
public:
    explicit PrimitiveThermalRollback(VulkanSceneManager& scene);
    ~PrimitiveThermalRollback();
    PrimitiveThermalRollback(const PrimitiveThermalRollback&) = delete;
    PrimitiveThermalRollback& operator=(const PrimitiveThermalRollback&) = delete;

    void keep_changes() noexcept { armed_ = false; }

private:
    VulkanSceneManager& scene_;
    PrimitiveThermalSnapshot snapshot_;
    bool armed_ = true;
};

}  // namespace tarn::vulkan
