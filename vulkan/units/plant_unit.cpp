// The plant process unit on a Vulkan device: the energy-balance process, its
// request parsed and its result packed as on every backend.
#include <pybind11/pybind11.h>

#include "shared_bindings/units/backend_unit_binders.h"
#include "vulkan/units/unit_binders.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::bindings {
namespace {

using vulkan::VulkanSceneManager;

backend::EnergyBalanceProcessResult run_energy_balance_process_vulkan(
    VulkanSceneManager& scene, const backend::EnergyBalanceProcessRequestView& view) {
    return scene.execute_energy_balance_process(view);
}

}  // namespace

void bind_plant(py::module_& m) {
    bind_energy_balance_process_function<VulkanSceneManager&, &run_energy_balance_process_vulkan>(m, "vulkan");
}

}  // namespace tarn::bindings
