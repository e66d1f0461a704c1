// Start-up of the Vulkan module: the shared gate and exec step around a body
// that makes the classes, binds the registered units in key order and then
// the Vulkan backend.
#include <pybind11/pybind11.h>

#include "shared_bindings/docs/scene_class_docs.h"
#include "shared_bindings/execution/host_errors.h"
#include "shared_bindings/module/backend_module.h"
#include "shared_bindings/native_class.h"
#include "vulkan/bindings/vulkan_bindings.h"
#include "vulkan/bindings/vulkan_context_docs.h"

namespace py = pybind11;

namespace tarn::bindings {

void ReleaseSceneWhenIdle::operator()(vulkan::VulkanSceneManager* scene) const noexcept {
    scene->context().release_when_idle([scene] { delete scene; });
}

VulkanClasses make_vulkan_classes(py::module_& m) {
    // Both classes release the interpreter lock while their native object is
    // destroyed: a context waits for its device there.
    return {native_class<vulkan::VulkanContext>(m, "VulkanContext", py::release_gil_before_calling_cpp_dtor(),
                                                kVulkanContextDoc),
            native_class<vulkan::VulkanSceneManager, VulkanSceneHolder>(
                m, "VulkanSceneManager", py::release_gil_before_calling_cpp_dtor(),
                docs::scene_class_doc(docs::kVulkanSceneConstructionDoc).c_str())};
}

void bind_vulkan_module(py::module_& m, VulkanClasses& classes) {
    m.attr("HAS_VULKAN") = true;
    place_in_module(m, classes.context);
    bind_vulkan_context(classes.context);
    VulkanSceneClass& scene = classes.scene;
    place_in_module(m, scene);
    bind_vulkan_scene(scene);
    bind_vulkan_optical(scene);
    bind_vulkan_thermal(scene);
    bind_vulkan_energy_balance(scene);
    bind_vulkan_microwave(scene);
    bind_vulkan_lidar(scene);
    bind_vulkan_trace(scene);
    bind_vulkan_turbid_sampling_debug(m);
    bind_vulkan_device_list(m);
}

}  // namespace tarn::bindings

static void pybind11_init__trace_vulkan(py::module_& m) {
    tarn::bindings::register_host_error_translators("vulkan");
    // The classes first, so that the units' signatures name them.
    tarn::bindings::VulkanClasses classes = tarn::bindings::make_vulkan_classes(m);
    tarn::bindings::bind_native_model_units(m);
    tarn::bindings::set_module_identity(m);
    tarn::bindings::bind_vulkan_module(m, classes);
    m.attr("HAS_OPTIX") = false;
    m.attr("HAS_EMBREE") = false;
}

TARN_BACKEND_MODULE(_trace_vulkan, pybind11_init__trace_vulkan)
