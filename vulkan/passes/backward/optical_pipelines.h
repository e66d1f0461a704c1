#pragma once
// The backward optical pipelines of a scene: one set layout (the scene's
// top-level structure, then 45 storage buffers) and pipeline layout shared
// by the twelve ray-query members and the three wavefront pipelines, each
// made on the first render that needs it and kept until the scene goes.

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <string>

#include "vulkan/passes/backward/optical_variant.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

inline constexpr uint32_t kOpticalStorageBuffers = 45;

// Turbid entries are built without optimisation, the others with none of the flags.
VkPipelineCreateFlags optical_variant_create_flags(OpticalVariant v) noexcept;

class OpticalPipelines {
public:
    explicit OpticalPipelines(const VulkanContext& context);

    // Refuses an index other than 0 (std::out_of_range "Vulkan optical
    // pipeline index is invalid") and the combinations choose_optical_variant
    // refuses, creating nothing; then the layouts when missing and the
    // variant's member. Turbid entries are built without optimisation. With
    // TARN_VULKAN_TIMING_DIAGNOSTICS set, a begin line naming the file and an
    // end line with the seconds taken go to standard error.
    void create(const std::string& trace_shader, uint64_t index, const OpticalPipelineRequest& request);

    // The trace pipeline of the kind asked for and the resolve pipeline, each
    // when missing; std::logic_error "Vulkan optical descriptor layout must
    // exist before wavefront pipeline creation" before any ray-query creation.
    void create_wavefront(const std::string& trace_shader, bool diffuse);

    VkPipeline variant(OpticalVariant v) const noexcept { return pipelines_.pipeline(static_cast<std::size_t>(v)); }
    VkPipeline wavefront_trace(bool diffuse) const noexcept;
    VkPipeline wavefront_resolve() const noexcept;
    VkDescriptorSetLayout set_layout() const noexcept { return pipelines_.set_layout(); }
    // The shared layouts, for the render's descriptor set.
    const PassPipelines& family() const noexcept { return pipelines_; }
    VkPipelineLayout layout() const noexcept { return pipelines_.layout(); }

private:
    PassPipelines pipelines_;
};

}  // namespace tarn::vulkan
