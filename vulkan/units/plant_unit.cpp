// The plant process unit on a Vulkan device: every plant process, its
// request parsed and its result packed as on every backend.
#include <pybind11/pybind11.h>

#include "shared_bindings/units/backend_unit_binders.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/units/unit_binders.h"

namespace tarn::bindings {
namespace {

using vulkan::VulkanSceneManager;

backend::DynamicPhotosynthesisProcessResult run_photosynthesis_process_dynamic_vulkan(
    VulkanSceneManager& scene, const backend::DynamicPhotosynthesisProcessRequestView& view) {
    return scene.execute_photosynthesis_process_dynamic(view);
}

backend::EnergyBalanceProcessResult run_energy_balance_process_vulkan(
    VulkanSceneManager& scene, const backend::EnergyBalanceProcessRequestView& view) {
    return scene.execute_energy_balance_process(view);
}

struct VulkanPlantUnit {
    using Scene = VulkanSceneManager;
    // Reading functions make their pipelines on the scene when missing.
    using ReadScene = VulkanSceneManager&;
    static constexpr auto solve_physiology = &VulkanSceneManager::solve_physiology;
    static constexpr auto photosynthesis_static = &VulkanSceneManager::execute_photosynthesis_process_static;
    static constexpr auto absorbed_par = &VulkanSceneManager::extract_absorbed_par;
    static constexpr auto photosynthesis_dynamic = &run_photosynthesis_process_dynamic_vulkan;
    static constexpr auto energy_balance = &run_energy_balance_process_vulkan;
};

}  // namespace

void bind_plant(py::module_& m) { bind_plant_unit<VulkanPlantUnit>(m, "vulkan"); }

}  // namespace tarn::bindings
