#pragma once
// A Python progress callable as the passes' ProgressCallback, shared by every
// simulation method that reports progress.

#include <pybind11/pybind11.h>

#include <memory>

#include "vulkan/passes/common/pass_execution.h"

namespace tarn::bindings {

// Calls the held object with (done, total, value) as two Python ints and a
// float and drops its result; an exception it raises propagates out of the
// simulation. The simulations run with the interpreter lock released, so each
// call takes it. Copies share one reference to the object, so a pass may copy
// and drop the adapter without the lock; the binding that made it drops the
// last copy, with the lock held.
class ProgressCallbackAdapter {
public:
    explicit ProgressCallbackAdapter(pybind11::object progress)
        : progress_(std::make_shared<pybind11::object>(std::move(progress))) {}
    void operator()(int64_t done, int64_t total, float value) const;

private:
    std::shared_ptr<pybind11::object> progress_;
};

// Empty for None, else an adapter holding `progress`.
vulkan::ProgressCallback progress_callback_adapter(const pybind11::object& progress);

}  // namespace tarn::bindings
