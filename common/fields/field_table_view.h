#pragma once
// Non-owning view of the compiled field tables of one scene. Built on the
// stack for each evaluation from whatever tables a backend keeps; a null
// pointer means the table is absent and every lookup needing it finds nothing.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/materials/field_records.h"
#include "common/materials/texture_resource.h"
#include "common/scene/table_entry.h"
#include "common/state_fields/state_field_registry.h"

namespace tarn {

struct FieldTableView {
    // Material descriptors followed by the process state-field descriptors.
    const FieldDescriptor* descriptors = nullptr;
    std::int32_t descriptor_count = 0;
    // The spectral parameter table: band constants and per-band material values.
    const float* constants = nullptr;
    std::int32_t constant_count = 0;
    const Texture2DResource* textures = nullptr;
    std::int32_t texture_count = 0;
    // All levels of all textures, packed.
    const float* texels = nullptr;
    std::int32_t texel_count = 0;
    // Sample wavelengths (nm) of the spectral textures.
    const float* wavelengths = nullptr;
    std::int32_t wavelength_count = 0;
    // Per-texel validity bytes (0 or 1), packed like the texels.
    const std::uint8_t* validity = nullptr;
    std::int32_t validity_count = 0;
    const StateFieldResource* state_resources = nullptr;
    std::int32_t state_resource_count = 0;
    const float* state_values = nullptr;
    std::int32_t state_value_count = 0;
};

// The descriptor a handle names, or null.
TARN_HOST_DEVICE inline const FieldDescriptor* field_descriptor(const FieldTableView& view, FieldHandle handle) {
    if (view.descriptors == nullptr || !table_has_entry(handle, view.descriptor_count)) return nullptr;
    return &view.descriptors[handle];
}

}  // namespace tarn
