// "process.turbid_radiation" on the Vulkan module: the shared unit over the
// scene's turbid process backend, its executor "vulkan.slang.turbid_radiation".
#include <pybind11/pybind11.h>

#include "shared_bindings/units/turbid_process_units.h"
#include "vulkan/processes/vulkan_turbid_process_backend.h"
#include "vulkan/units/turbid_process_unit_names.h"
#include "vulkan/units/unit_binders.h"

namespace tarn::bindings {

void bind_turbid_radiation(pybind11::module_& m) {
    bind_turbid_radiation_unit<vulkan::VulkanSceneManager, vulkan::VulkanTurbidProcessBackend, kVulkanModule,
                               kSlangExecutors>(m);
}

}  // namespace tarn::bindings
