// Start-up of the CPU module: interpreter-version gate, multi-phase module
// definition, and the module body that binds the registered units in key order.
#include <pybind11/pybind11.h>

#include "common/module/module_attributes.h"
#include "common/module/native_model_registry.h"
#include "common/module/python_version_gate.h"
#include "embree/bindings/embree_bindings.h"
#include "embree/bindings/host_errors.h"

namespace py = pybind11;

static void pybind11_init__trace_embree(py::module_& m) {
    tarn::bindings::walk_native_model_bindings(
        tarn::bindings::native_model_registry(),
        [&m](const tarn::bindings::NativeModelBinding& entry) { entry.binder(m); });
    m.doc() = tarn::bindings::kModuleDoc;
    m.attr("__version__") = tarn::bindings::kModuleVersion;
    m.attr("HAS_VULKAN") = false;
    m.attr("HAS_OPTIX") = false;
    m.attr("TURBID_MAX_SAMPLE_BUDGET") = tarn::bindings::kTurbidMaxSampleBudget;
    tarn::bindings::register_host_error_translators();
    tarn::bindings::bind_embree_scene(m);
}

static int pybind11_exec__trace_embree(PyObject* pm) {
    try {
        py::detail::ensure_internals();
        auto m = py::reinterpret_borrow<py::module_>(pm);
        if (!py::detail::get_cached_module(m.attr("__spec__").attr("name"))) {
            pybind11_init__trace_embree(m);
            py::detail::cache_completed_module(m);
        }
        return 0;
    }
    PYBIND11_CATCH_INIT_EXCEPTIONS
    return -1;
}

extern "C" PYBIND11_EXPORT PyObject* PyInit__trace_embree() {
    const auto mismatch = tarn::bindings::python_version_mismatch(
        PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION), Py_GetVersion());
    if (mismatch) {
        PyErr_SetString(PyExc_ImportError, mismatch->c_str());
        return nullptr;
    }
    try {
        py::detail::ensure_internals();
        static py::detail::slots_array slots =
            py::detail::init_slots(&pybind11_exec__trace_embree, py::multiple_interpreters::not_supported());
        static PyModuleDef def{PyModuleDef_HEAD_INIT, "_trace_embree", nullptr, 0, nullptr, slots.data(),
                               nullptr,               nullptr,         nullptr};
        return PyModuleDef_Init(&def);
    }
    PYBIND11_CATCH_INIT_EXCEPTIONS
    return nullptr;
}
