// simulate_backward of VulkanSceneManager: the outputs as a product request,
// checked before any device work; the render on the calling thread with the
// progress adapter; its dictionary. A native transport abort is the host's
// BackendFeatureUnavailableError. The scene is held exclusively: the render
// compiles its fields and grows its workspace.
#include <cstdint>

#include "common/validation/requests/optical_request_checks.h"
#include "shared_bindings/execution/host_errors.h"
#include "shared_bindings/execution/image_result_dict.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/requests/optical_arguments.h"
#include "vulkan/bindings/progress_callback_adapter.h"
#include "vulkan/bindings/vulkan_bindings.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using vulkan::VulkanSceneManager;

py::dict simulate_backward(VulkanSceneManager& scene, int32_t spp, int32_t max_depth, const py::iterable& outputs,
                           int32_t max_output_order, const py::object& progress) {
    const requests::ProductRequest products = product_request(outputs, max_output_order);
    validation::check_product_request(products);
    const backend::ImageResult r =
        scene.simulate_backward(spp, max_depth, products, progress_callback_adapter(progress));
    if (r.native_error_flags != 0) raise_transport_failure(r.execution, static_cast<uint32_t>(r.native_error_flags));
    return image_result_dict(r);
}

}  // namespace

void bind_vulkan_backward(VulkanSceneClass& cls) {
    cls.def("simulate_backward", guarded(&simulate_backward), py::arg("spp") = 16, py::arg("max_depth") = 16,
            py::arg("outputs") = py::make_tuple("radiance"), py::arg("max_output_order") = 0,
            py::arg("progress") = py::none());
}

}  // namespace tarn::bindings
