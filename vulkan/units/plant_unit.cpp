// The plant process unit on a Vulkan device: the energy-balance process, its
// request parsed and its result packed as on every backend. The other plant
// processes are not offered on the device.
#include <pybind11/pybind11.h>

#include <cstddef>

#include "shared_bindings/units/backend_unit_binders.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/units/unit_binders.h"

namespace tarn::bindings {
namespace {

using vulkan::VulkanSceneManager;

backend::EnergyBalanceProcessResult run_energy_balance_process_vulkan(
    VulkanSceneManager& scene, const backend::EnergyBalanceProcessRequestView& view) {
    return scene.execute_energy_balance_process(view);
}

struct VulkanPlantUnit {
    using Scene = VulkanSceneManager;
    static constexpr std::nullptr_t solve_physiology = nullptr;
    static constexpr std::nullptr_t photosynthesis_static = nullptr;
    static constexpr std::nullptr_t absorbed_par = nullptr;
    static constexpr std::nullptr_t photosynthesis_dynamic = nullptr;
    static constexpr auto energy_balance = &run_energy_balance_process_vulkan;
};

}  // namespace

void bind_plant(py::module_& m) { bind_plant_unit<VulkanPlantUnit>(m, "vulkan"); }

}  // namespace tarn::bindings
