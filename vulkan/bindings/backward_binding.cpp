// simulate_backward and simulate_brf of VulkanSceneManager: the outputs as a
// product request and the directions as float3, checked before any device
// work; the run on the calling thread with the progress adapter; its
// dictionary. A native transport abort is the host's
// BackendFeatureUnavailableError. The scene is held for a run: the renders
// compile its fields and grow its workspace, and BRF views replace its sensor
// for the call; the interpreter lock is released while the device works.
#include <cstdint>
#include <vector>

#include "common/validation/requests/optical_request_checks.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/docs/doc_text.h"
#include "shared_bindings/docs/optical_simulation_docs.h"
#include "shared_bindings/execution/execution_record_dict.h"
#include "shared_bindings/execution/host_errors.h"
#include "shared_bindings/execution/image_result_dict.h"
#include "shared_bindings/execution/released_render.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/integer_arguments.h"
#include "shared_bindings/requests/array_views.h"
#include "shared_bindings/requests/optical_arguments.h"
#include "vulkan/bindings/progress_callback_adapter.h"
#include "vulkan/bindings/vulkan_bindings.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using vulkan::VulkanSceneManager;

py::dict simulate_backward(VulkanSceneManager& scene, const py::object& spp_arg, int32_t max_depth,
                           const py::iterable& outputs, int32_t max_output_order, const py::object& progress) {
    // Taken as a Python object rather than an int32_t parameter, so integer_argument decides what
    // counts as an integer and can name the argument in its error.
    const int32_t spp = integer_argument<int32_t>(spp_arg, "spp");
    // The same product request steers the render and later the packing of its result, so the
    // dictionary is built for exactly the outputs that were asked for.
    const requests::ProductRequest products = product_request(outputs, max_output_order);
    validation::check_product_request(products);
    const vulkan::ProgressCallback callback = progress_callback_adapter(progress);
    // The lambda captures locals by reference, which holds because the run finishes before this
    // function goes on. Python objects may not be touched while the interpreter lock is released,
    // so the arguments were turned into native values beforehand.
    const backend::ImageResult r =
        run_released([&] { return scene.simulate_backward(spp, max_depth, products, callback); });
    // A transport failure arrives as flags in the result and not as a C++ exception, so it has to
    // be tested before packing; otherwise an aborted render would reach Python looking like an
    // image.
    if (r.native_error_flags != 0) raise_transport_failure(r.execution, static_cast<uint32_t>(r.native_error_flags));
    return image_result_dict(r, products);
}

py::dict simulate_brf(VulkanSceneManager& scene, const F32Array& directions, const py::object& num_photons_arg,
                      int32_t max_depth, const py::object& progress) {
    const int64_t num_photons = integer_argument<int64_t>(num_photons_arg, "num_photons");
    // Both conditions are needed: an array of shape (2, 3) has 6 values and passes the division
    // but is not flat, while a flat array of 7 values fails the division. An empty flat array
    // passes and gives no views.
    if (directions.ndim() != 1 || directions.size() % 3 != 0)
        throw py::value_error("directions must be a flat float3 array" +
                              validation::flat_directions_advice(array_view(directions), "directions"));
    std::vector<float3> views(static_cast<std::size_t>(directions.size() / 3));
    for (std::size_t j = 0; j < views.size(); ++j) {
        const auto k = static_cast<py::ssize_t>(3 * j);
        // at() follows the strides of the array, so a slice with gaps is read correctly too. For j
        // = 1 the view takes the values at 3, 4 and 5.
        views[j] = {directions.at(k), directions.at(k + 1), directions.at(k + 2)};
    }
    const vulkan::ProgressCallback callback = progress_callback_adapter(progress);
    const backend::BrfResult r =
        run_released([&] { return scene.simulate_brf(views, num_photons, max_depth, callback); });
    if (r.native_error_flags != 0) raise_transport_failure(r.execution, static_cast<uint32_t>(r.native_error_flags));
    py::dict out;
    // One row per view direction and one column per band; the shape comes from the counts in the
    // result.
    out["brf"] = to_numpy(r.brf, {r.views, r.bands});
    out["_execution"] = execution_record_dict(r.execution);
    return out;
}

}  // namespace

// guarded_run wraps the function so that the scene is held for the whole call, argument checks
// included. pybind11 matches the py::arg entries to the C++ parameters after the scene by
// position, so the two orders must change together. The text built by doc_text is a temporary that
// lives until the end of this statement.
void bind_vulkan_backward(VulkanSceneClass& cls) {
    def_strict(cls, "simulate_backward", guarded_run(&simulate_backward), py::arg("spp") = 16,
               py::arg("max_depth") = 16, py::arg("outputs") = py::make_tuple("radiance"),
               py::arg("max_output_order") = 0, py::arg("progress") = py::none(),
               doc_text({docs::kBackwardSummary, docs::kArgsHeading, docs::kBackwardSppArg, docs::kBackwardMaxDepthArg,
                         docs::kBackwardOutputsArg, docs::kBackwardMaxOrderArg, docs::kPassProgressArg,
                         docs::kReturnsHeading, docs::kBackwardReturns, docs::kExecutionKey, docs::kRaisesHeading,
                         docs::kVulkanEmptySensorRaise, docs::kBackwardRaises, docs::kRequirementsRaise,
                         docs::kSpectralReadsRaise})
                   .c_str());
}

// directions and num_photons have no defaults, so a call without either fails before the function
// is entered.
void bind_vulkan_brf(VulkanSceneClass& cls) {
    def_strict(cls, "simulate_brf", guarded_run(&simulate_brf), py::arg("directions"), py::arg("num_photons"),
               py::arg("max_depth") = 16, py::arg("progress") = py::none(),
               doc_text({docs::kBrfSummary, docs::kArgsHeading, docs::kBrfArgs, docs::kReturnsHeading,
                         docs::kBrfReturns, docs::kExecutionKey, docs::kRaisesHeading, docs::kBrfRaises,
                         docs::kRequirementsRaise, docs::kSpectralReadsRaise})
                   .c_str());
}

}  // namespace tarn::bindings
