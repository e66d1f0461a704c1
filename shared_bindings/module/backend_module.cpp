/*
 * Starts a backend module in two stages: the init function hands Python a module definition, and
 * the exec step later fills the module made from it. Both are noexcept, so a C++ exception has to
 * become a Python error and a failure return before it reaches the C caller.
 */
#include "shared_bindings/module/backend_module.h"

#include "common/execution/usable_cpus.h"
#include "common/module/module_attributes.h"
#include "common/module/native_model_registry.h"
#include "common/module/python_version_gate.h"
#include "shared_bindings/execution/interpreter_exit.h"

namespace py = pybind11;

namespace tarn::bindings {

void bind_native_model_units(py::module_& m) {
    walk_native_model_bindings(native_model_registry(), [&m](const NativeModelBinding& entry) { entry.binder(m); });
}

void set_module_identity(py::module_& m) {
    m.doc() = kModuleDoc;
    m.attr("__version__") = kModuleVersion;
}

int exec_backend_module(PyObject* module, ModuleBody body) noexcept {
    try {
        py::detail::ensure_internals();
        auto m = py::reinterpret_borrow<py::module_>(module);
        if (!py::detail::get_cached_module(m.attr("__spec__").attr("name"))) {
            // OpenMP would otherwise start a thread per CPU of the host, past a container's quota.
            backend::size_openmp_to_usable_cpus();
            body(m);
            stop_calls_at_exit();
            // Cached last: if the body or the hook registration throws, nothing is cached and a
            // later exec runs the body again.
            py::detail::cache_completed_module(m);
        }
        return 0;
    }
    PYBIND11_CATCH_INIT_EXCEPTIONS
    return -1;
}

PyObject* init_backend_module(PyModuleDef& def) noexcept {
    // The major and minor version fixed at compile time, in the form "3.12", are compared with the
    // running interpreter before pybind11's internals are touched.
    const auto mismatch = python_version_mismatch(
        PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION), Py_GetVersion());
    if (mismatch) {
        PyErr_SetString(PyExc_ImportError, mismatch->c_str());
        return nullptr;
    }
    try {
        py::detail::ensure_internals();
        return PyModuleDef_Init(&def);
    }
    PYBIND11_CATCH_INIT_EXCEPTIONS
    return nullptr;
}

}  // namespace tarn::bindings
