// The turbid domain unit of the Vulkan module: the shared unit over the
// device candidate sampler, whose shader the caller names with each
// sampling call. A call that does not sample never reads that shader.
#include <pybind11/pybind11.h>

#include <string>

#include "shared_bindings/units/turbid_domain_unit.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/turbid/turbid_sampling_launcher.h"
#include "vulkan/units/unit_binders.h"

namespace tarn::bindings {
namespace {

struct VulkanTurbidDomain {
    using Scene = vulkan::VulkanSceneManager;
    using Context = vulkan::VulkanContext;
    static constexpr bool kCommitsRepeatedDomainOnce = false;
    static TurbidDomainLifecycleIdentity identity() {
        return {"vulkan", "vulkan.slang.turbid_domain", "vulkan.buffer.device_resident"};
    }
    static backend::TurbidDomainSampler sampler(const Context& context, const std::string& artifact) {
        return [&context, artifact](const turbid::TurbidSamplingDebugRequest& request) {
            return vulkan::debug_turbid_samples_vulkan(context, artifact, request);
        };
    }
};

}  // namespace

void bind_turbid_domain(pybind11::module_& m) { bind_turbid_domain_unit<VulkanTurbidDomain>(m, "vulkan"); }

}  // namespace tarn::bindings
