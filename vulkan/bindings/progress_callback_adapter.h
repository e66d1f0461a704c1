#pragma once
// A Python progress callable as the passes' ProgressCallback, shared by every
// simulation method that reports progress.

#include <pybind11/pybind11.h>

#include "vulkan/pass_execution.h"

namespace tarn::bindings {

// Calls the held object with (done, total, value) as two Python ints and a
// float and drops its result; an exception it raises propagates out of the
// simulation. The Vulkan simulations run on the calling thread with the
// interpreter lock held throughout, so the adapter takes no lock. Each copy
// holds its own reference to the object.
class ProgressCallbackAdapter {
public:
    explicit ProgressCallbackAdapter(pybind11::object progress) : progress_(std::move(progress)) {}
    void operator()(int64_t done, int64_t total, float value) const;

private:
    pybind11::object progress_;
};

// Empty for None, else an adapter holding `progress`.
vulkan::ProgressCallback progress_callback_adapter(const pybind11::object& progress);

}  // namespace tarn::bindings
