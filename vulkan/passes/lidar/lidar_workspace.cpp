/*
 * Packs ten scene and state tables into one byte vector, recording each section's offset and size.
 * Each append starts from the current end of the data, so the order of the calls fixes the layout.
 */
#include "vulkan/passes/lidar/lidar_workspace.h"

#include <cstring>

#include "vulkan/passes/backward/optical_record_tables.h"
#include "vulkan/scene/scene_tables.h"

namespace tarn::vulkan {
namespace {

template <class T>
void append_section(LidarSectionTable& t, std::size_t k, const std::vector<T>& values) {
    const T zero{};
    const void* source = values.empty() ? static_cast<const void*>(&zero) : static_cast<const void*>(values.data());
    const uint64_t bytes = (values.empty() ? 1 : values.size()) * sizeof(T);
    // Rounds the end up to the alignment: with 300 bytes stored, (300 + 255) / 256 * 256 = 512.
    const uint64_t offset =
        (t.data.size() + kLidarSectionAlignment - 1) / kLidarSectionAlignment * kLidarSectionAlignment;
    t.offsets[k] = offset;
    t.bytes[k] = bytes;
    // Must precede the copy: it makes room for the section and zeroes the gap before it.
    t.data.resize(offset + bytes, 0);
    std::memcpy(t.data.data() + offset, source, bytes);
}

}  // namespace

LidarSectionTable pack_lidar_sections(const SceneTables& tables, const StateFieldTables& state) {
    LidarSectionTable t;
    append_section(t, 0, tables.spectral);
    append_section(t, 1, tables.field_descriptors);
    append_section(t, 2, tables.optical_properties);
    append_section(t, 3, tables.textures);
    append_section(t, 4, tables.texel_values);
    append_section(t, 5, tables.texture_wavelengths);
    append_section(t, 6, state.entries);
    append_section(t, 7, state.values);
    append_section(t, 8, state.slot_handles);
    append_section(t, 9, tables.instance_primitive_offsets);
    return t;
}

}  // namespace tarn::vulkan
