/*
 * Accepts a runtime version that starts with the compiled one and does not continue its last
 * number with another digit.
 */
#include "common/module/python_version_gate.h"

namespace tarn::bindings {

std::optional<std::string> python_version_mismatch(const std::string& compiled_version,
                                                   const std::string& runtime_version) {
    const std::size_t n = compiled_version.size();
    const bool same_prefix = runtime_version.compare(0, n, compiled_version) == 0;
    // With "3.13" the character at index 4 decides: '.' in "3.13.1" passes, '0' in "3.130.0" does
    // not.
    const bool longer_minor = runtime_version.size() > n && runtime_version[n] >= '0' && runtime_version[n] <= '9';
    if (same_prefix && !longer_minor) return std::nullopt;
    return "Python version mismatch: module was compiled for Python " + compiled_version +
           ", but the interpreter version is incompatible: " + runtime_version + ".";
}

}  // namespace tarn::bindings
