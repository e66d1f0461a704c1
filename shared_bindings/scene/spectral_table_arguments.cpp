/*
 * Reads a Python array of spectral parameters into a flat float vector, checking rank, count and
 * memory on the declared array before converting it.
 */
#include "shared_bindings/scene/spectral_table_arguments.h"

#include "common/validation/request_validators.h"
#include "common/validation/value_rules.h"

namespace tarn::bindings {

std::vector<float> spectral_table_values(const py::object& value, bool one_dimensional) {
    const py::array declared = declared_array(value, "spectral parameters");
    if (one_dimensional) require_one_dimensional(declared);
    const auto count = static_cast<uint64_t>(declared.size());
    backend::require_native_index(count, "spectral parameter count");
    // Sized by float, not by the declared type: 1000 doubles ask for 4000 bytes.
    backend::require_allocation("spectral parameters", count, sizeof(float));
    return flat_values(F32ArrayC(declared));
}

}  // namespace tarn::bindings
