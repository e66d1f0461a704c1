// Constructor and scene-building methods of VulkanSceneManager.
#include "shared_bindings/field_program_requirements_method.h"
#include "vulkan/bindings/vulkan_bindings.h"
#include "vulkan/vulkan_context.h"

namespace py = pybind11;

namespace tarn::bindings {

using vulkan::VulkanContext;
using vulkan::VulkanSceneManager;

void bind_vulkan_scene(VulkanSceneClass& cls) {
    // The scene refers to its context: the context object lives at least as
    // long as the scene object, so the scene is always destroyed first.
    cls.def(py::init<VulkanContext&, std::string>(), py::arg("context"), py::arg("trace_shader"),
            py::keep_alive<1, 2>());
    def_set_field_program_requirements<VulkanSceneManager>(
        [&cls](const char* name, auto method, const auto&... extra) { cls.def(name, method, extra...); });
}

}  // namespace tarn::bindings
