#pragma once
// The interpreter-version check of every module's init function, kept free of
// Python headers so it can be tested on its own.

#include <optional>
#include <string>

namespace tarn::bindings {

// Returns the ImportError message when `runtime_version` (the interpreter's
// full version string) is not a release of `compiled_version` ("3.13"), or
// nothing when it is. "3.130.0" is refused as well as "3.12.1".
std::optional<std::string> python_version_mismatch(const std::string& compiled_version,
                                                   const std::string& runtime_version);

}  // namespace tarn::bindings
