#pragma once
// How a simulation function of any backend runs its renderer or device
// passes: under the scene's use guard, which the caller holds for the whole
// call (a change asked for meanwhile is refused), the interpreter lock
// released while the work runs so other Python threads go on, and Ctrl-C
// honoured: the calling thread looks for pending signals while it waits or
// between device batches, and a KeyboardInterrupt stops the work and is
// raised here. Nothing inside may touch a Python object without taking the
// lock (progress callbacks take it).

#include <pybind11/pybind11.h>

#include <utility>

#include "common/execution/usable_cpus.h"
#include "shared_bindings/execution/interpreter_exit.h"
#include "shared_bindings/execution/python_interrupts.h"

namespace tarn::bindings {

// Runs render() with the interpreter lock released and returns its result.
// OpenMP keeps its team size per calling thread: sized here, so a call from
// any Python thread uses the CPUs the process may use now.
template <class Render>
auto run_released(Render&& render) {
    backend::size_openmp_to_usable_cpus();
    PythonInterrupts interrupts;
    const ReleasedInterpreter release;
    return std::forward<Render>(render)();
}

}  // namespace tarn::bindings
