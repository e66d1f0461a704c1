// The closest-hit trace of a built Vulkan scene: rays to the device in
// batches it can take, raw answers back, host records finished from the
// scene's geometry.
#include <mutex>
#include <stdexcept>

#include "common/validation/ray_validation.h"
#include "common/scene/table_entry.h"
#include "vulkan/passes/common/pass_barriers.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/primitive_order.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

// The range runs to the end of the buffer, spare capacity included; the ray count in the push
// constants is what limits a dispatch to the records in use.
VkDescriptorBufferInfo whole(const Buffer& b) { return VkDescriptorBufferInfo{b.buffer, 0, VK_WHOLE_SIZE}; }

}  // namespace

namespace {

void require_built(bool built) {
    if (!built) throw std::runtime_error("Vulkan: build the scene before tracing rays");
}

}  // namespace

// The built check comes before the empty test, so an unbuilt scene throws even for no rays. Raw
// answers keep the order of the rays, so raw[i], rays[i] and hits[i] belong together.
std::vector<backend::RayHit> VulkanSceneManager::trace_closest(const std::vector<backend::Ray>& rays) const {
    require_built(built_);
    if (rays.empty()) return {};
    backend::require_traceable_rays(rays);
    // Gathered before the device work, so a scene with more primitives than an int can index
    // throws without a dispatch.
    const TraceGeometry geometry = trace_geometry(meshes_, instances_);
    const std::vector<GpuTraceHit> raw = trace_on_device(pack_trace_rays(rays));
    std::vector<backend::RayHit> hits(rays.size());
    for (std::size_t i = 0; i < rays.size(); ++i) hits[i] = finish_hit(raw[i], rays[i], geometry);
    return hits;
}

std::vector<GpuTraceHit> VulkanSceneManager::trace_on_device(const std::vector<GpuTraceRay>& rays) const {
    require_built(built_);
    std::vector<GpuTraceHit> hits(rays.size());
    if (rays.empty()) return hits;
    // Held to the end of the call, because concurrent traces would share the three buffers, their
    // capacity and the one descriptor set.
    const std::lock_guard<std::mutex> lock(trace_mutex_);
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(context_.physical_device, &properties);
    // For example, 65535 groups of 64 rays allow 4194240 rays, while a range of 134217728 bytes
    // holds 4194304 records of 32 bytes, so the group count would be the limit.
    const uint64_t per_batch =
        trace_rays_per_batch(properties.limits.maxComputeWorkGroupCount[0], properties.limits.maxStorageBufferRange);
    const uint64_t capacity = grown_trace_capacity(trace_capacity_, rays.size(), per_batch);
    if (capacity != trace_capacity_) {
        // Set only once all three exist, so a failed replacement is redone next time.
        trace_capacity_ = 0;
        // One size serves all three buffers because a ray and a hit are both 32 bytes. If either
        // record changed size, this and the byte count of each batch would have to be split.
        const uint64_t bytes = capacity * sizeof(GpuTraceRay);
        constexpr VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        trace_rays_ = Buffer(context_, bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, host,
                             host | VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        trace_hits_ = Buffer(context_, bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                             VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        trace_readback_ = Buffer(context_, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, host,
                                 host | VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
        trace_capacity_ = capacity;
    }

    VkWriteDescriptorSetAccelerationStructureKHR structure{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    structure.accelerationStructureCount = 1;
    structure.pAccelerationStructures = &top_level_.structure.handle;
    const VkDescriptorBufferInfo buffers[2] = {whole(trace_rays_), whole(trace_hits_)};
    VkWriteDescriptorSet writes[3] = {};
    // Written on each call, so the set names the current buffers even after a replacement above.
    // Binding b takes buffers[b - 1]; binding 0 gets its structure through pNext instead.
    for (uint32_t b = 0; b < 3; ++b) {
        writes[b].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[b].dstSet = trace_pipeline_.set;
        writes[b].dstBinding = b;
        writes[b].descriptorCount = 1;
        writes[b].descriptorType = b == 0 ? VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        if (b > 0) writes[b].pBufferInfo = &buffers[b - 1];
    }
    writes[0].pNext = &structure;
    vkUpdateDescriptorSets(context_.device, 3, writes, 0, nullptr);

    for (const TraceBatch& batch : plan_trace_batches(rays.size(), per_batch)) {
        const uint64_t bytes = uint64_t{batch.count} * sizeof(GpuTraceRay);
        // Each batch reuses the device buffers from offset 0, and only the host pointers move by
        // batch.first. The next upload and the download below therefore need this batch's
        // submission to have finished.
        trace_rays_.upload(rays.data() + batch.first, bytes);
        context_.immediate_submit([&](VkCommandBuffer cmd) {
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, trace_pipeline_.pipeline);
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, trace_pipeline_.layout, 0, 1,
                                    &trace_pipeline_.set, 0, nullptr);
            const TracePushConstants push{batch.count};
            vkCmdPushConstants(cmd, trace_pipeline_.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
            vkCmdDispatch(cmd, batch.groups, 1, 1);
            // Without the barriers around the copy, it could read hits the shader has not yet made
            // visible, and the host could read stale readback memory.
            barrier_dispatch_to_copy(cmd);
            const VkBufferCopy copy{0, 0, bytes};
            vkCmdCopyBuffer(cmd, trace_hits_.buffer, trace_readback_.buffer, 1, &copy);
            barrier_copy_to_host(cmd);
        });
        trace_readback_.download(hits.data() + batch.first, bytes);
    }
    // The device numbers a mesh's triangles in its bottom level's order; the
    // answers name the caller's.
    for (GpuTraceHit& h : hits) {
        // Skipped answers keep the device's values. The test also guards the lookups below: a
        // negative primitive would turn into a huge index when cast to size_t.
        if (!table_has_entry(h.instance, static_cast<int64_t>(instances_.size())) || h.primitive < 0) continue;
        const auto mesh = static_cast<std::size_t>(instances_[static_cast<std::size_t>(h.instance)].mesh_id);
        h.primitive = static_cast<int32_t>(caller_triangle(*this, mesh, static_cast<std::size_t>(h.primitive)));
    }
    return hits;
}

}  // namespace tarn::vulkan
