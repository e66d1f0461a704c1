#pragma once
// Ctrl-C during a call into a module: the calling thread's caller checks
// (common/execution/caller_check.h) look for pending Python signals, and a
// KeyboardInterrupt raised by a signal handler stops the call's work and
// leaves the call as that exception. While the interpreter ends, the check
// stops the call instead (interpreter_exit.h).

#include <Python.h>
#include <pybind11/pybind11.h>

#include "common/execution/caller_check.h"
#include "shared_bindings/execution/interpreter_exit.h"

namespace tarn::bindings {

// Safe with or without the interpreter lock held.
inline void check_python_signals() {
    const AcquiredInterpreter gil;
    if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
}

// For the scope of one call.
class PythonInterrupts {
public:
    PythonInterrupts() noexcept : check_(&check_python_signals) {}

private:
    backend::ScopedCallerCheck check_;
};

}  // namespace tarn::bindings
