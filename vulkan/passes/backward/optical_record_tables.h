#pragma once
// The two record tables of the backward optical pass that the other tracing
// passes do not share: thermal properties and state-field entries, 32 bytes
// per record, each table one all-zero record when empty (a storage buffer
// may not be empty).

#include <cstdint>
#include <vector>

#include "common/materials/material_records.h"
#include "common/state_fields/process_state_field_adapter.h"
#include "common/state_fields/state_field_registry.h"

namespace tarn::vulkan {

struct GpuThermalProperty {
    int32_t temperature;  // field handles, -1 for none
    int32_t temperature_sunlit;
    int32_t temperature_shaded;
    int32_t emissivity;
    uint32_t split_sunlit_shaded;  // the flag byte as a word
    uint32_t reserved[3];
};
static_assert(sizeof(GpuThermalProperty) == 32);

struct GpuStateFieldEntry {
    int32_t value_type;
    int32_t quantity;
    int32_t domain;
    int32_t layout;
    int32_t value_offset;
    int32_t element_count;
    int32_t band_count;
    int32_t reserved;
};
static_assert(sizeof(GpuStateFieldEntry) == 32);

std::vector<GpuThermalProperty> pack_thermal_properties(const std::vector<CompiledThermalProperty>& compiled);
std::vector<GpuStateFieldEntry> pack_state_field_entries(const std::vector<StateFieldResource>& resources);

// What a pass that evaluates fields uploads of the process state: its
// entries, its values (one 0.0 when empty) and the six adapter slot handles.
struct StateFieldTables {
    std::vector<GpuStateFieldEntry> entries;
    std::vector<float> values;
    std::vector<int32_t> slot_handles;
};
StateFieldTables pack_state_field_tables(const ProcessStateFieldAdapter& adapter,
                                         const ProcessStateFieldBindings& bindings);

}  // namespace tarn::vulkan
