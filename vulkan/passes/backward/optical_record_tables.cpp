/*
 * Converts compiled thermal properties and state fields into the fixed records the shaders index.
 * Order is kept, so a record's index on the host is also its index on the device.
 */
#include "vulkan/passes/backward/optical_record_tables.h"

namespace tarn::vulkan {

std::vector<GpuThermalProperty> pack_thermal_properties(const std::vector<CompiledThermalProperty>& compiled) {
    // An empty input still gives size 1, so the table's size is no record count.
    std::vector<GpuThermalProperty> out(compiled.empty() ? 1 : compiled.size(), GpuThermalProperty{});
    for (std::size_t i = 0; i < compiled.size(); ++i) {
        const CompiledThermalProperty& c = compiled[i];
        out[i] = {c.temperature, c.temperature_sunlit, c.temperature_shaded, c.emissivity, c.split_sunlit_shaded, {}};
    }
    return out;
}

std::vector<GpuStateFieldEntry> pack_state_field_entries(const std::vector<StateFieldResource>& resources) {
    std::vector<GpuStateFieldEntry> out(resources.empty() ? 1 : resources.size(), GpuStateFieldEntry{});
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const StateFieldResource& r = resources[i];
        // Filled by position: all members are 32-bit integers, so reordering the struct would swap
        // values without a compile error. The final 0 is the reserved word.
        out[i] = {r.value_type, r.quantity, r.domain, r.layout, r.value_offset, r.element_count, r.band_count, 0};
    }
    return out;
}

StateFieldTables pack_state_field_tables(const ProcessStateFieldAdapter& adapter,
                                         const ProcessStateFieldBindings& bindings) {
    StateFieldTables t{pack_state_field_entries(adapter.registry().resources()), adapter.registry().values(),
                       std::vector<int32_t>(bindings.begin(), bindings.end())};
    // Entries are already padded by their packer; the values need their own filler.
    if (t.values.empty()) t.values.push_back(0.0f);
    return t;
}

}  // namespace tarn::vulkan
