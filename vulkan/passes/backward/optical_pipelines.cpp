/*
 * Creates a scene's optical pipelines on demand in one indexed family that shares its layouts. The
 * ray-query variants take the first slots by enum value, and the wavefront trace and resolve
 * pipelines follow them. Creating a ray-query variant also makes the shared layouts, so it has to
 * come before any wavefront creation.
 */
#include "vulkan/passes/backward/optical_pipelines.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "vulkan/device/shader_identity.h"

namespace tarn::vulkan {
namespace {

// Members after the ray-query variants.
constexpr std::size_t kTrace = kOpticalVariantCount;
constexpr std::size_t kDiffuseTrace = kTrace + 1;
// The last slot, so the family is sized as this plus one; with twelve variants the wavefront slots
// are 12, 13 and 14. A new member after it must also raise that size.
constexpr std::size_t kResolve = kTrace + 2;

}  // namespace

VkPipelineCreateFlags optical_variant_create_flags(OpticalVariant v) noexcept {
    return optical_variant_is_turbid_entry(v) ? VK_PIPELINE_CREATE_DISABLE_OPTIMIZATION_BIT : 0;
}

OpticalPipelines::OpticalPipelines(const VulkanContext& context)
    : pipelines_(context, PassLayout{PassCalls{"optical"}, true, kOpticalStorageBuffers, 0}, kResolve + 1) {}

void OpticalPipelines::create(const std::string& trace_shader, uint64_t index, const OpticalPipelineRequest& request) {
    if (index != 0) throw std::out_of_range("Vulkan optical pipeline index is invalid");
    // The variant is chosen before anything is built, so a refused combination leaves the family
    // unchanged.
    const OpticalVariant v = choose_optical_variant(request);
    const std::string file = std::string(optical_variant_file(v)) + ".spv";
    const bool timing = std::getenv("TARN_VULKAN_TIMING_DIAGNOSTICS") != nullptr;
    const auto start = std::chrono::steady_clock::now();
    if (timing) std::cerr << "TARN Vulkan timing: optical pipeline create begin " << file << std::endl;
    // The variant's value is its slot, the same index the lookup by variant uses. The shader file
    // is resolved from the trace shader's path.
    pipelines_.ensure(static_cast<std::size_t>(v), resolve_shader_path(trace_shader, file), optical_variant_entry(v),
                      "", optical_variant_create_flags(v));
    if (timing) {
        // Covers path resolution as well as creation, and comes out near zero when the pipeline
        // already exists. If creation throws, the begin line has no matching end line.
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        std::cerr << "TARN Vulkan timing: optical pipeline create end " << seconds.count() << " s" << std::endl;
    }
}

// Each trace kind has its own slot, so both can exist side by side, while the resolve pipeline is
// shared and made only once.
void OpticalPipelines::create_wavefront(const std::string& trace_shader, bool diffuse) {
    if (pipelines_.layout() == VK_NULL_HANDLE)
        throw std::logic_error("Vulkan optical descriptor layout must exist before wavefront pipeline creation");
    const char* trace = diffuse ? "backward_optical_wavefront_diffuse_trace.spv" : "backward_optical_wavefront_trace.spv";
    pipelines_.ensure(diffuse ? kDiffuseTrace : kTrace, resolve_shader_path(trace_shader, trace),
                      "wavefrontOpticalTrace", "optical wavefront");
    pipelines_.ensure(kResolve, resolve_shader_path(trace_shader, "backward_optical_wavefront_resolve.spv"),
                      "wavefrontOpticalResolve", "optical wavefront");
}

VkPipeline OpticalPipelines::wavefront_trace(bool diffuse) const noexcept {
    return pipelines_.pipeline(diffuse ? kDiffuseTrace : kTrace);
}

VkPipeline OpticalPipelines::wavefront_resolve() const noexcept { return pipelines_.pipeline(kResolve); }

}  // namespace tarn::vulkan
