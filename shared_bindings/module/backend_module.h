#pragma once
// Start-up shared by the backend modules: the interpreter-version gate of the
// init function, the multi-phase definition, an exec step that runs the
// module body once per interpreter (and registers the exit hook that stops
// the module's calls at exit, interpreter_exit.h), and the parts of the body
// every module has (its native model units, __doc__ and __version__).
//
// A module defines its body and then its init function with
//   TARN_BACKEND_MODULE(_trace_name, body)

#include <pybind11/pybind11.h>

namespace tarn::bindings {

using ModuleBody = void (*)(pybind11::module_&);

// Calls the binders of the registered native model units in key order.
void bind_native_model_units(pybind11::module_& m);

// __doc__ and __version__.
void set_module_identity(pybind11::module_& m);

// Exec slot: runs `body` unless the interpreter already holds the completed
// module under its import name (the ModuleSpec's), then caches it. Returns -1 with ImportError
// set when the body fails.
int exec_backend_module(PyObject* module, ModuleBody body) noexcept;

// Init function: refuses an interpreter other than the one the module was
// compiled for, else returns PyModuleDef_Init(def).
PyObject* init_backend_module(PyModuleDef& def) noexcept;

}  // namespace tarn::bindings

#define TARN_BACKEND_MODULE(name, body)                                                                            \
    static int tarn_exec_##name(PyObject* module) { return ::tarn::bindings::exec_backend_module(module, &body); } \
    extern "C" PYBIND11_EXPORT PyObject* PyInit_##name() {                                                         \
        static ::pybind11::detail::slots_array slots =                                                             \
            ::pybind11::detail::init_slots(&tarn_exec_##name, ::pybind11::multiple_interpreters::not_supported()); \
        static PyModuleDef def{PyModuleDef_HEAD_INIT, #name,   nullptr, 0,      nullptr,                           \
                               slots.data(),          nullptr, nullptr, nullptr};                                  \
        return ::tarn::bindings::init_backend_module(def);                                                         \
    }
