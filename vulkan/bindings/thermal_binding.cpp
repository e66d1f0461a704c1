// The thermal methods of VulkanSceneManager: the thermal switch and band
// wavelengths, then the per-primitive and per-instance thermal and SIF state.
// None of them starts device work; the scene checks and stores the values.
#include <pybind11/stl.h>

#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/scene/primitive_state_methods.h"
#include "shared_bindings/scene/thermal_mode_methods.h"
#include "vulkan/bindings/vulkan_bindings.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {

using vulkan::VulkanSceneManager;

void bind_vulkan_thermal(VulkanSceneClass& cls) {
    const auto def = [&cls](const char* name, auto method, const auto&... extra) {
        def_strict(cls, name, guarded(as_method_of<VulkanSceneManager>(method)), extra...);
    };
    def_thermal_mode_methods<VulkanSceneManager>(def);
    def_primitive_state_methods<VulkanSceneManager>(
        def, {docs::kVulkanPublishedTemperaturesNote, docs::kVulkanPublishedEmissivitiesNote});
}

}  // namespace tarn::bindings
