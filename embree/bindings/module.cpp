// Start-up of the CPU module: the shared gate and exec step around a body that
// makes the scene class, binds the registered units in key order and then
// the CPU backend.
#include <pybind11/pybind11.h>

#include "embree/bindings/embree_bindings.h"
#include "shared_bindings/execution/host_errors.h"
#include "shared_bindings/module/backend_module.h"

namespace py = pybind11;

static void pybind11_init__trace_embree(py::module_& m) {
    // The class first, so that the units' signatures name it.
    tarn::bindings::EmbreeSceneClass scene = tarn::bindings::make_embree_scene_class(m);
    tarn::bindings::bind_native_model_units(m);
    tarn::bindings::set_module_identity(m);
    m.attr("HAS_VULKAN") = false;
    m.attr("HAS_OPTIX") = false;
    tarn::bindings::register_host_error_translators("embree");
    tarn::bindings::bind_embree_scene(m, scene);
}

TARN_BACKEND_MODULE(_trace_embree, pybind11_init__trace_embree)
