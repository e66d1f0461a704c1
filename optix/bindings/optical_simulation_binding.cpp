// The optical methods of the Python class Simulator. Each holds the scene's
// use guard for the call, runs the driver with the interpreter lock released
// (progress reports take it back) and packs the native result.
#include <pybind11/pybind11.h>

#include <cstdint>

#include "common/validation/requests/optical_request_checks.h"
#include "optix/bindings/optix_bindings.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"
#include "shared_bindings/execution/image_result_dict.h"
#include "shared_bindings/execution/progress_callback.h"
#include "shared_bindings/execution/released_render.h"
#include "shared_bindings/execution/transport_failure_error.h"
#include "shared_bindings/integer_arguments.h"
#include "shared_bindings/requests/optical_arguments.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using optix::SceneManager;
using optix::Simulator;

py::dict simulate(Simulator& simulator, SceneManager& scene, const py::object& spp_arg, int32_t max_depth,
                  const py::object& progress, const py::iterable& outputs, int32_t max_output_order) {
    const int32_t spp = integer_argument<int32_t>(spp_arg, "spp");
    const requests::ProductRequest products = product_request(outputs, max_output_order);
    validation::check_product_request(products);
    const backend::ProgressCallback callback = make_progress_callback(progress);
    const backend::SceneRead use(scene.use_guard());
    const backend::ImageResult r =
        run_released([&] { return simulator.simulate(scene, spp, max_depth, callback, products); });
    if (r.native_error_flags != 0) raise_transport_failure(r.execution, static_cast<uint32_t>(r.native_error_flags));
    return image_result_dict(r);
}

}  // namespace

void bind_optix_optical(py::class_<Simulator>& cls) {
    const py::tuple radiance_only = py::make_tuple("radiance");
    def_strict(cls, "simulate", &simulate, py::arg("scene"), py::arg("spp") = 16, py::arg("max_depth") = 16,
               py::arg("progress") = py::none(), py::arg("outputs") = radiance_only, py::arg("max_output_order") = 0);
}

}  // namespace tarn::bindings
