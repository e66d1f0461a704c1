#pragma once
// A process state-field publication staged beside an OptiX scene: the
// scene's adapter as it will be, its descriptor table and slot bindings, and
// their device copies, made without touching the scene. Adopting it installs
// everything with moves and swaps that cannot fail; the publication then
// holds the scene's previous table and buffers and frees them when it goes.
// Move-only: the device buffers have one owner.

#include <cstdint>
#include <vector>

#include "common/materials/field_records.h"
#include "common/state_fields/process_state_field_adapter.h"
#include "common/state_fields/state_field_registry.h"
#include "optix/device/device_buffer.h"

namespace tarn::optix {

struct StagedProcessStateFieldPublication {
    ProcessStateFieldAdapter adapter;
    ProcessStateFieldBindings bindings{-1, -1, -1, -1, -1, -1};
    std::vector<FieldDescriptor> descriptors;
    cuda::DeviceBuffer<FieldDescriptor> device_descriptors;
    cuda::DeviceBuffer<StateFieldResource> device_resources;
    cuda::DeviceBuffer<float> device_values;
    uint64_t revision = 0;  // the scene's state revision once adopted

    StagedProcessStateFieldPublication() = default;
    StagedProcessStateFieldPublication(StagedProcessStateFieldPublication&&) noexcept = default;
    StagedProcessStateFieldPublication& operator=(StagedProcessStateFieldPublication&&) noexcept = default;
    StagedProcessStateFieldPublication(const StagedProcessStateFieldPublication&) = delete;
    StagedProcessStateFieldPublication& operator=(const StagedProcessStateFieldPublication&) = delete;
};

}  // namespace tarn::optix
