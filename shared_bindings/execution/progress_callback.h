#pragma once
// A Python progress callable as the renderers' ProgressCallback.

#include <pybind11/pybind11.h>

#include "common/execution/progress_callback.h"
#include "shared_bindings/execution/interpreter_exit.h"

namespace tarn::bindings {

// Empty for None; otherwise takes the interpreter lock for each call.
inline backend::ProgressCallback make_progress_callback(const pybind11::object& progress) {
    if (progress.is_none()) return {};
    return [progress](int64_t done, int64_t total, float elapsed) {
        const AcquiredInterpreter gil;
        progress(done, total, elapsed);
    };
}

}  // namespace tarn::bindings
