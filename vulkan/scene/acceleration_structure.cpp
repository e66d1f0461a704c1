/*
 * Puts mesh and instance data into host-visible buffers and has the device build ray tracing
 * structures from them. Bottom levels come first: each yields a device address, which
 * top_level_instance_records writes into the instance records that build_top_level then consumes.
 * Both levels go through the same build helper, which queries sizes, creates the structure,
 * submits the build and reads back the address. AccelerationStructure owns a handle and the buffer
 * beneath it, and moves hand both over so that one object destroys them.
 */
#include "vulkan/scene/acceleration_structure.h"

#include <stdexcept>
#include <string>

#include "common/geometry/triangle_spatial_order.h"
#include "vulkan/device/result_check.h"
#include "vulkan/device/vulkan_context.h"

namespace tarn::vulkan {
namespace {

// The build takes its inputs by device address rather than by binding, hence the address bit; the
// storage bit also permits binding the same buffers to shaders.
constexpr VkBufferUsageFlags kBuildInputUsage = VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                                                VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                                                VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
// Coherent memory makes host writes visible to the device without an explicit flush.
constexpr VkMemoryPropertyFlags kHostMemory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

Buffer input_buffer(const VulkanContext& context, const void* data, uint64_t bytes) {
    Buffer b(context, bytes, kBuildInputUsage, kHostMemory);
    b.upload(data, bytes);
    return b;
}

// Sizes, structure, scratch space and the recorded build of one geometry.
AccelerationStructure build(const VulkanContext& context, VkAccelerationStructureTypeKHR type,
                            const VkAccelerationStructureGeometryKHR& geometry, uint32_t primitive_count,
                            VkBuildAccelerationStructureFlagsKHR flags, const char* level) {
    // The same info struct serves the size query and the build. The query ignores the destination
    // and scratch addresses, so they are filled in only once the sizes are known.
    VkAccelerationStructureBuildGeometryInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    info.type = type;
    info.flags = flags;
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.geometryCount = 1;
    info.pGeometries = &geometry;
    VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    // The query expects one maximum primitive count per geometry; with geometryCount 1, a pointer
    // to the single count is enough.
    context.vkGetAccelerationStructureBuildSizesKHR(context.device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR,
                                                    &info, &primitive_count, &sizes);
    AccelerationStructure structure(context, type, sizes.accelerationStructureSize, level);
    // Scratch must stay alive until the device has finished building. It is a local, so it goes
    // away after the submit below, on return or on an exception.
    Buffer scratch(context, sizes.buildScratchSize,
                   VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                   VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    info.dstAccelerationStructure = structure.handle;
    info.scratchData.deviceAddress = scratch.device_address();
    // The zeroed offsets make the build read from the start of the input buffers.
    VkAccelerationStructureBuildRangeInfoKHR range{};
    range.primitiveCount = primitive_count;
    // The command wants an array of pointers, one per build info, each to that build's ranges;
    // here both arrays have length one.
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
    context.immediate_submit(
        [&](VkCommandBuffer cmd) { context.vkCmdBuildAccelerationStructuresKHR(cmd, 1, &info, &ranges); });
    // For a bottom level this address is what instance records store to refer to it.
    VkAccelerationStructureDeviceAddressInfoKHR address{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR};
    address.accelerationStructure = structure.handle;
    structure.address = context.vkGetAccelerationStructureDeviceAddressKHR(context.device, &address);
    return structure;
}

}  // namespace

// Storage is a member initialiser because the structure is created inside that buffer. If creation
// throws, this class's destructor does not run, but the storage member is still destroyed. The
// address stays 0 here; build fills it in.
AccelerationStructure::AccelerationStructure(const VulkanContext& ctx, VkAccelerationStructureTypeKHR type,
                                             uint64_t size, const char* level)
    : context(&ctx),
      storage(ctx, size, VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
              VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) {
    VkAccelerationStructureCreateInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    info.buffer = storage.buffer;
    info.size = size;
    info.type = type;
    check_scene(ctx.vkCreateAccelerationStructureKHR(ctx.device, &info, nullptr, &handle),
                std::string("vkCreateAccelerationStructureKHR(") + level + ")");
}

// The old structure is released before take overwrites the handle, which would otherwise leak. The
// self check keeps an object from releasing what it is about to take.
AccelerationStructure& AccelerationStructure::operator=(AccelerationStructure&& other) noexcept {
    if (this != &other) {
        release();
        take(other);
    }
    return *this;
}

// Overwrites handle and address without destroying anything, so the target must be empty: freshly
// defaulted in the move constructor, or just released in the assignment. Clearing the source keeps
// its destructor from destroying the handle a second time.
void AccelerationStructure::take(AccelerationStructure& other) noexcept {
    context = other.context;
    storage = std::move(other.storage);
    handle = other.handle;
    address = other.address;
    other.context = nullptr;
    other.handle = VK_NULL_HANDLE;
    other.address = 0;
}

// The handle goes before the storage, since the structure lives in that buffer. Nulling the handle
// lets a repeated call skip the destroy.
void AccelerationStructure::release() noexcept {
    if (context != nullptr && handle != VK_NULL_HANDLE)
        context->vkDestroyAccelerationStructureKHR(context->device, handle, nullptr);
    handle = VK_NULL_HANDLE;
    address = 0;
    storage.release();
    context = nullptr;
}

// The limit itself is accepted: 16777215 instances pass, 16777216 throw.
void check_top_level_instance_count(std::size_t count) {
    if (count > kMaxTopLevelInstances)
        throw std::overflow_error("Vulkan: " + std::to_string(count) +
                                  " instances exceed the 16777215 that the 24-bit instance index holds");
}

// Expects one transform per mesh id; mesh_addresses is indexed by mesh id, not by instance.
std::vector<VkAccelerationStructureInstanceKHR> top_level_instance_records(
    const std::vector<int32_t>& mesh_ids, const std::vector<backend::Affine3x4>& transforms,
    const std::vector<VkDeviceAddress>& mesh_addresses) {
    check_top_level_instance_count(mesh_ids.size());
    std::vector<VkAccelerationStructureInstanceKHR> records(mesh_ids.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        VkAccelerationStructureInstanceKHR& r = records[i];
        // Both sides are row-major, the source as a flat run of twelve: row 1, column 3 reads
        // element 7, the y translation.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col) r.transform.matrix[row][col] = transforms[i][4 * row + col];
        // The field is 24 bits wide; the count check above keeps the position from being
        // truncated.
        r.instanceCustomIndex = static_cast<uint32_t>(i);
        r.mask = 0xFF;
        r.instanceShaderBindingTableRecordOffset = 0;
        r.flags = VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR;
        // A negative mesh id turns into a huge index, so at() throws std::out_of_range just as it
        // does for an id past the end.
        r.accelerationStructureReference = mesh_addresses.at(static_cast<std::size_t>(mesh_ids[i]));
    }
    return records;
}

BottomLevel build_bottom_level(const VulkanContext& context, const backend::MeshGeometry& mesh) {
    // The arrays are uploaded as raw bytes and read as three tightly packed 32-bit values, so
    // padding in either type would corrupt the geometry.
    static_assert(sizeof(float3) == 12 && sizeof(int3) == 12);
    BottomLevel out;
    out.vertices = input_buffer(context, mesh.vertices.data(), mesh.vertices.size() * sizeof(float3));
    out.order = backend::triangle_spatial_order(mesh);
    std::vector<int3> ordered(mesh.indices.size());
    // With order {2, 0, 1}, device triangle 0 is the caller's triangle 2. Only triangles are
    // permuted; vertices keep their places, so the index values stay valid.
    for (std::size_t k = 0; k < ordered.size(); ++k) ordered[k] = mesh.indices[out.order[k]];
    out.indices = input_buffer(context, ordered.data(), ordered.size() * sizeof(int3));
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
    // Opaque geometry is hit without calling any-hit shaders.
    geometry.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
    VkAccelerationStructureGeometryTrianglesDataKHR& triangles = geometry.geometry.triangles;
    triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
    triangles.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
    triangles.vertexData.deviceAddress = out.vertices.device_address();
    triangles.vertexStride = sizeof(float3);
    // The highest vertex index, not the count: 8 vertices give 7.
    triangles.maxVertex = static_cast<uint32_t>(mesh.vertices.size() - 1);
    triangles.indexType = VK_INDEX_TYPE_UINT32;
    triangles.indexData.deviceAddress = out.indices.device_address();
    out.structure = build(context, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, geometry,
                          static_cast<uint32_t>(mesh.indices.size()),
                          VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR, "BLAS");
    return out;
}

TopLevel build_top_level(const VulkanContext& context,
                         const std::vector<VkAccelerationStructureInstanceKHR>& records) {
    TopLevel out;
    out.instances = input_buffer(context, records.data(), records.size() * sizeof(VkAccelerationStructureInstanceKHR));
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    VkAccelerationStructureGeometryInstancesDataKHR& instances = geometry.geometry.instances;
    instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    // The buffer holds the records themselves back to back, not addresses of records.
    instances.arrayOfPointers = VK_FALSE;
    instances.data.deviceAddress = out.instances.device_address();
    // For instance geometry the primitive count is the number of instances.
    out.structure = build(context, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, geometry,
                          static_cast<uint32_t>(records.size()),
                          VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_UPDATE_BIT_KHR |
                              VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR,
                          "TLAS");
    return out;
}

}  // namespace tarn::vulkan
