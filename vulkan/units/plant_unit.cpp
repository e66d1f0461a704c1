// The plant process unit on a Vulkan device: the energy-balance process,
// its request parsed and its result packed as on every backend. The process
// publishes temperatures and emissivities, so the scene is held for a change;
// the interpreter lock is released while it runs, as on the CPU.
#include <pybind11/pybind11.h>

#include "common/execution/scene_use_guard.h"
#include "shared_bindings/execution/execution_envelope.h"
#include "shared_bindings/execution/released_render.h"
#include "shared_bindings/process/energy_balance_process_request.h"
#include "shared_bindings/process/process_function.h"
#include "vulkan/units/unit_binders.h"
#include "vulkan/vulkan_scene_manager.h"

namespace tarn::bindings {
namespace {

using vulkan::VulkanSceneManager;

py::dict execute_energy_balance_process_vulkan(VulkanSceneManager& scene, const py::dict& request) {
    const EnergyBalanceProcessRequest parsed = read_energy_balance_process_request(request);
    const backend::SceneChange use(scene.use_guard());
    const backend::EnergyBalanceProcessResult result =
        run_released([&] { return scene.execute_energy_balance_process(parsed.view); });
    return make_execution_envelope(energy_balance_process_payload(result), result.execution);
}

}  // namespace

void bind_plant(py::module_& m) {
    def_process_function(m, "execute_energy_balance_process_vulkan", &execute_energy_balance_process_vulkan);
}

}  // namespace tarn::bindings
