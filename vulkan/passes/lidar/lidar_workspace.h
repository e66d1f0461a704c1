#pragma once
// The resident Buffers of the time-resolved LiDAR pass, kept by the scene
// between passes and only ever grown, and the layout of the one Buffer that
// holds the scene's spectral, field and texture tables side by side.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vulkan/device/buffer.h"

namespace tarn::vulkan {

struct SceneTables;
struct StateFieldTables;

// Slots by content.
enum LidarSlot : std::size_t {
    kLidarPositions = 0,
    kLidarNormals = 1,
    kLidarTexcoords = 2,  // emptied by every pass of a constant variant
    kLidarTriangles = 3,
    kLidarMeshes = 4,
    kLidarInstances = 5,
    kLidarMaterials = 6,
    kLidarSections = 7,
    kLidarOrigins = 8,
    kLidarDirections = 9,
    kLidarFootprintOffsets = 10,
    kLidarFootprintWeights = 11,
    kLidarWaveform = 12,  // device-local accumulator
    kLidarReadback = 13,  // its host copy, waveform mode only
    kLidarDirectRecords = 14,
    kLidarDirectCounter = 15,
    kLidarMedia = 16,
    kLidarMaterialMedia = 17,
    kLidarSlotCount = 18,
};

struct LidarWorkspace {
    std::array<Buffer, kLidarSlotCount> slots;
    LidarWorkspace() = default;
    LidarWorkspace(const LidarWorkspace&) = delete;
    LidarWorkspace& operator=(const LidarWorkspace&) = delete;
    // The last slot first.
    ~LidarWorkspace() {
        for (std::size_t s = kLidarSlotCount; s-- > 0;) slots[s].release();
    }
};

// Sections of the shared table Buffer, in order: A the spectral table then
// the band wavelengths, B field descriptors, C optical properties, D texture
// resources, E texel values, F texture wavelengths, then what the general
// shader's field evaluation reads besides: G state-field entries, H state
// values, I the six adapter slot handles, J instance primitive offsets. Each
// starts at a multiple of 256 bytes; none is empty.
inline constexpr std::size_t kLidarSectionCount = 10;
inline constexpr uint64_t kLidarSectionAlignment = 256;

struct LidarSectionTable {
    std::array<uint64_t, kLidarSectionCount> offsets{};
    std::array<uint64_t, kLidarSectionCount> bytes{};
    std::vector<uint8_t> data;  // up to the end of section J, gaps zero
};

// An empty field-descriptor, optical-property, texture or state-entry table
// stands as one zero record (32, 32, 80, 32 bytes), an empty float or word
// section as one zero word.
LidarSectionTable pack_lidar_sections(const SceneTables& tables, const StateFieldTables& state);

}  // namespace tarn::vulkan
