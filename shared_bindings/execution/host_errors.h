#pragma once
// The translator of native errors into the host package's errors, registered
// by each module for its own functions.

#include "shared_bindings/execution/transport_failure_error.h"

namespace tarn::bindings {

// Turns backend::FeatureUnavailable thrown by native code into the host
// error; a transport failure without a flag word is reported for `backend`.
void register_host_error_translators(const char* backend);

}  // namespace tarn::bindings
