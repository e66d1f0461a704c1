#pragma once
// Raising the host package's BackendFeatureUnavailableError, imported from
// tarn._runtime.backends.interfaces at the moment it is raised.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "common/execution/execution_record.h"

namespace tarn::bindings {

// Builds the error with (backend, feature, message), sets the optional
// attributes, makes it the pending Python error and throws
// error_already_set.
[[noreturn]] void raise_backend_feature_unavailable(const std::string& backend, const std::string& feature,
                                                    const std::string& message,
                                                    const pybind11::object& execution = pybind11::none(),
                                                    const pybind11::object& native_error_flags = pybind11::none());

// "native transport aborted" and the suffix of each set bit.
std::string transport_failure_message(uint32_t flags);

// Raises the transport failure of a result (workflow named by its record).
[[noreturn]] void raise_transport_failure(const backend::ExecutionRecord& record, uint32_t flags);

// The backend name of a record ("optix", "vulkan", "embree").
std::string backend_name(const backend::ExecutionRecord& record);

// Turns backend::FeatureUnavailable thrown by native code into the host
// error; a transport failure without a flag word is reported for `backend`.
void register_host_error_translators(const char* backend);

}  // namespace tarn::bindings
