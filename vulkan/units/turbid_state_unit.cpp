// The turbid state unit of the Vulkan module: the shared unit over the
// device reduction of resident states, their device sample reads and the
// device self-test.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shared_bindings/units/turbid_state_unit.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/units/unit_binders.h"

namespace tarn::bindings {
namespace {

struct VulkanTurbidState : DeviceTurbidStateSamples<vulkan::VulkanSceneManager> {
    using Scene = vulkan::VulkanSceneManager;
    static constexpr const char* backend = "vulkan";
    static constexpr const char* build_executor = "vulkan.slang.turbid_state";
    static constexpr const char* validation_executor = "vulkan.slang.turbid_state_validation";
    static constexpr const char* reduction_executor = "vulkan.slang.turbid_state_reduction";
    static constexpr const char* weighted_executor = "vulkan.slang.turbid_state_weighted_test";
    static constexpr bool counts_device_reductions = true;  // a refused call counts nothing

    static std::vector<backend::TurbidAggregationGroup> aggregate(Scene& scene, const turbid::TurbidStateToken& token,
                                                                  const std::vector<backend::TurbidStateField>& fields) {
        return scene.aggregate_turbid_state(token, fields);
    }
    static backend::TurbidFieldMoments weighted_reduction(Scene& scene, const std::vector<float>& values,
                                                          const std::vector<float>& weights) {
        return scene.test_turbid_weighted_reduction(values, weights);
    }
};

}  // namespace

void bind_turbid_state(pybind11::module_& m) { bind_turbid_state_unit<VulkanTurbidState>(m, "vulkan"); }

}  // namespace tarn::bindings
