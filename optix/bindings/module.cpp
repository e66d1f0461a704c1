// Start-up of the OptiX module: the shared gate and exec step around a body
// that binds the registered units in key order and then the OptiX backend.
#include <pybind11/pybind11.h>

#include "optix/bindings/optix_bindings.h"
#include "shared_bindings/execution/host_errors.h"
#include "shared_bindings/module/backend_module.h"

namespace py = pybind11;

static void pybind11_init__trace_optix(py::module_& m) {
    tarn::bindings::register_host_error_translators("optix");
    tarn::bindings::bind_native_model_units(m);
    tarn::bindings::set_module_identity(m);
    m.attr("HAS_VULKAN") = false;
    tarn::bindings::bind_optix_scene(m);
    m.attr("HAS_EMBREE") = false;
}

TARN_BACKEND_MODULE(_trace_optix, pybind11_init__trace_optix)
