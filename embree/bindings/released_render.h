#pragma once
// How a simulation function runs its renderer: the scene held for reading
// for the whole call (a change asked for meanwhile is refused), the
// interpreter lock released while the workers run so other Python threads go
// on, and Ctrl-C honoured: the calling thread looks for pending signals while
// it waits, and a KeyboardInterrupt stops the workers and is raised here.

#include <pybind11/pybind11.h>

#include <utility>

#include "shared_bindings/execution/python_interrupts.h"

namespace tarn::bindings {

// Runs render() with the interpreter lock released and returns its result.
template <class Render>
auto run_released(Render&& render) {
    PythonInterrupts interrupts;
    pybind11::gil_scoped_release release;
    return std::forward<Render>(render)();
}

}  // namespace tarn::bindings
