#pragma once
// Acceleration structures of a Vulkan scene: one bottom level per mesh (with
// the vertex and index buffers it was built from) and one top level over the
// placed instances (with its buffer of instance records).

#include <vulkan/vulkan_core.h>

#include <cstddef>
#include <vector>

#include "common/geometry/affine_transform.h"
#include "common/geometry/mesh_geometry.h"
#include "vulkan/device/buffer.h"

namespace tarn::vulkan {

class VulkanContext;

// The structure handle over its storage buffer; released with the context's
// destroy entry point.
class AccelerationStructure {
public:
    AccelerationStructure() = default;
    // Storage of `size` bytes in device-local memory and the structure over
    // it; a failed creation throws "Vulkan: vkCreateAccelerationStructureKHR
    // (<level>) failed (<code>)" and leaves nothing alive.
    AccelerationStructure(const VulkanContext& context, VkAccelerationStructureTypeKHR type, uint64_t size,
                          const char* level);
    ~AccelerationStructure() { release(); }
    AccelerationStructure(AccelerationStructure&& other) noexcept { take(other); }
    AccelerationStructure& operator=(AccelerationStructure&& other) noexcept;
    AccelerationStructure(const AccelerationStructure&) = delete;
    AccelerationStructure& operator=(const AccelerationStructure&) = delete;

    void release() noexcept;
    explicit operator bool() const noexcept { return handle != VK_NULL_HANDLE; }

    const VulkanContext* context = nullptr;
    Buffer storage;
    VkAccelerationStructureKHR handle = VK_NULL_HANDLE;
    VkDeviceAddress address = 0;

private:
    void take(AccelerationStructure& other) noexcept;
};

// A mesh on the device: the buffers its bottom level reads and the structure.
// The structure holds the triangles in spatial order (the device's build
// degrades with the input order): `order[k]` is the caller's index of the
// triangle the device numbers k.
struct BottomLevel {
    Buffer vertices;
    Buffer indices;
    AccelerationStructure structure;
    std::vector<uint32_t> order;
};

// The top level and the instance records it was built from.
struct TopLevel {
    Buffer instances;
    AccelerationStructure structure;
};

// The instance's custom index holds its position in 24 bits.
inline constexpr std::size_t kMaxTopLevelInstances = 0xFFFFFF;

// std::overflow_error "Vulkan: <count> instances exceed the 16777215 that the
// 24-bit instance index holds" beyond kMaxTopLevelInstances.
void check_top_level_instance_count(std::size_t count);

// One record per instance, in order: its row-major transform, custom index =
// its position, mask 0xFF, no shader binding offset, triangle facing culling
// off, and the device address of its mesh's bottom level.
std::vector<VkAccelerationStructureInstanceKHR> top_level_instance_records(
    const std::vector<int32_t>& mesh_ids, const std::vector<backend::Affine3x4>& transforms,
    const std::vector<VkDeviceAddress>& mesh_addresses);

// Builds on the device and waits; the scratch space is released on return.
// The bottom level takes the mesh's triangles in triangle_spatial_order.
BottomLevel build_bottom_level(const VulkanContext& context, const backend::MeshGeometry& mesh);
TopLevel build_top_level(const VulkanContext& context,
                         const std::vector<VkAccelerationStructureInstanceKHR>& records);

}  // namespace tarn::vulkan
