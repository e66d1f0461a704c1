#pragma once
// The dictionary the turbid sampling diagnostic of every module returns.

#include <pybind11/pybind11.h>

#include "common/turbid/sampling/turbid_sampling_debug_result.h"

namespace tarn::bindings {

// {"payload": the packed samples, "_execution": {"backend", "workflow"
// "_turbid_sampling_debug", "executor", "native"}}. A backend code with no
// name is refused (std::runtime_error "unknown native backend identity")
// before anything is packed.
pybind11::dict pack_turbid_sampling_debug_result(const backend::TurbidSamplingDebugResult& result);

}  // namespace tarn::bindings
