// The forward-photon and classification methods of VulkanSceneManager:
// arguments converted, the pass called, its result packed as on every
// backend.
#include <pybind11/pybind11.h>

#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/results/photon_result_dicts.h"
#include "vulkan/bindings/vulkan_bindings.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using vulkan::VulkanSceneManager;

py::dict simulate_four_component(VulkanSceneManager& scene, int32_t num_samples, int32_t terrain_instance_id) {
    return four_component_result_dict(scene.simulate_four_component(num_samples, terrain_instance_id));
}

}  // namespace

void bind_vulkan_photon_simulations(VulkanSceneClass& cls) {
    py::options docstring_only;  // the documented text is the whole docstring
    docstring_only.disable_function_signatures();
    cls.def("simulate_four_component", guarded(&simulate_four_component),
            "Run FourComponentImager sunlit/shaded leaf/soil classification on the Vulkan Ray Query backend "
            "(Orthographic sensor only). Returns a dict with 'labels' uint8[height, width] (0-4) and 'fractions' "
            "float32[height, width, 4].",
            py::arg("num_samples") = 64, py::arg("terrain_instance_id") = -1);
}

}  // namespace tarn::bindings
