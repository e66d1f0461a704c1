// Start-up of the OptiX module: the shared gate and exec step around a body
// that makes the classes, binds the registered units in key order and then
// the OptiX backend.
#include <pybind11/pybind11.h>

#include "optix/bindings/optix_bindings.h"
#include "shared_bindings/execution/host_errors.h"
#include "shared_bindings/module/backend_module.h"

namespace py = pybind11;

static void pybind11_init__trace_optix(py::module_& m) {
    tarn::bindings::register_host_error_translators("optix");
    // The classes first, so that the units' signatures name them.
    tarn::bindings::OptixClasses classes = tarn::bindings::make_optix_classes(m);
    tarn::bindings::bind_native_model_units(m);
    tarn::bindings::set_module_identity(m);
    m.attr("HAS_VULKAN") = false;
    tarn::bindings::bind_optix_scene(m, classes);
    m.attr("HAS_EMBREE") = false;
}

TARN_BACKEND_MODULE(_trace_optix, pybind11_init__trace_optix)
