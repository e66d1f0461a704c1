// "process.turbid_energy_balance" on the Vulkan module: the shared unit over
// the scene's turbid process backend, its executor
// "vulkan.slang.turbid_energy_balance".
#include <pybind11/pybind11.h>

#include "shared_bindings/units/turbid_process_units.h"
#include "vulkan/processes/vulkan_turbid_process_backend.h"
#include "vulkan/units/turbid_process_unit_names.h"
#include "vulkan/units/unit_binders.h"

namespace tarn::bindings {

void bind_turbid_energy_balance(pybind11::module_& m) {
    bind_turbid_energy_balance_unit<vulkan::VulkanSceneManager, vulkan::VulkanTurbidEnergyBalanceBackend,
                                    kVulkanModule, kSlangExecutors>(m);
}

}  // namespace tarn::bindings
