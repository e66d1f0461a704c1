// The thermal methods of VulkanSceneManager: the thermal switch and band
// wavelengths, then the per-primitive and per-instance thermal and SIF state.
// None of them starts device work; the scene checks and stores the values.
#include <pybind11/stl.h>

#include <vector>

#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/scene/primitive_state_methods.h"
#include "vulkan/bindings/vulkan_bindings.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using vulkan::VulkanSceneManager;

// Items that are not numbers fail with the binding layer's cast error before
// the scene sees the list.
void set_thermal_mode_from_list(VulkanSceneManager& s, bool enabled, const py::list& wavelengths) {
    std::vector<float> w;
    w.reserve(wavelengths.size());
    for (const py::handle item : wavelengths) w.push_back(item.cast<float>());
    s.set_thermal_mode(enabled, w);
}

}  // namespace

void bind_vulkan_thermal(VulkanSceneClass& cls) {
    const auto def = [&cls](const char* name, auto method, const auto&... extra) {
        def_strict(cls, name, guarded(as_method_of<VulkanSceneManager>(method)), extra...);
    };
    def("set_thermal_mode", &set_thermal_mode_from_list, py::arg("enabled"), py::arg("wavelengths"));
    def("thermal_mode", [](const VulkanSceneManager& s) { return s.emission_modes().thermal(); });
    def("band_wavelengths", &VulkanSceneManager::band_wavelengths);
    def_primitive_state_methods<VulkanSceneManager>(def);
}

}  // namespace tarn::bindings
