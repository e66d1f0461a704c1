/*
 * Calls a Python progress callable from a running simulation, taking the interpreter lock for the
 * length of each report, and turns None into an empty callback.
 */
#include "vulkan/bindings/progress_callback_adapter.h"

#include "shared_bindings/execution/interpreter_exit.h"

namespace py = pybind11;

namespace tarn::bindings {

void ProgressCallbackAdapter::operator()(int64_t done, int64_t total, float value) const {
    // Declared first so that the lock is given up last, after the Python temporaries below are
    // destroyed.
    const AcquiredInterpreter gil;
    (*progress_)(py::int_(done), py::int_(total), py::float_(static_cast<double>(value)));
}

vulkan::ProgressCallback progress_callback_adapter(const py::object& progress) {
    if (progress.is_none()) return {};
    return ProgressCallbackAdapter(progress);
}

}  // namespace tarn::bindings
