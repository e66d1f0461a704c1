#pragma once
// The thermal state of a scene's primitives as a process changes it: their
// temperatures and emissivities and the published temperature field (the
// process state-field adapter, its generation, and the descriptor table and
// bindings built from it). A process takes one before its first change and
// puts it back if it fails, so a failed process leaves the scene as it was.

#include <cstdint>
#include <utility>
#include <vector>

#include "common/materials/field_records.h"
#include "common/state_fields/process_state_field_adapter.h"

namespace tarn::embree {

class EmbreeSceneManager;

struct PrimitiveThermalSnapshot {
    std::vector<float> temperatures;
    std::vector<float> emissivities;
    uint64_t process_state_revision = 0;
    ProcessStateFieldAdapter adapter;
    std::vector<FieldDescriptor> descriptors;
    ProcessStateFieldBindings bindings{};
};

// Restores the snapshot on destruction unless keep_changes() was called.
class PrimitiveThermalRollback {
public:
    explicit PrimitiveThermalRollback(EmbreeSceneManager& scene);
    ~PrimitiveThermalRollback();
    PrimitiveThermalRollback(const PrimitiveThermalRollback&) = delete;
    PrimitiveThermalRollback& operator=(const PrimitiveThermalRollback&) = delete;

    void keep_changes() noexcept { armed_ = false; }

private:
    EmbreeSceneManager& scene_;
    PrimitiveThermalSnapshot snapshot_;
    bool armed_ = true;
};

}  // namespace tarn::embree
