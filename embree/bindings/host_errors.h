#pragma once
// The CPU module's translation of native failures into the host package's
// BackendFeatureUnavailableError (raised as every module raises it).

#include <pybind11/pybind11.h>

#include "shared_bindings/execution/transport_failure_error.h"

namespace tarn::bindings {

// Turns backend::FeatureUnavailable thrown by native code into the host error.
void register_host_error_translators();

}  // namespace tarn::bindings
