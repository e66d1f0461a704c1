#pragma once
// The empty branch a turbid process starts a state from.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/turbid/turbid_state_fields.h"

namespace tarn::backend {

// Every field n zeros, every sample converged.
inline TurbidStateFieldValues zero_conditional_state(uint64_t n) {
    TurbidStateFieldValues values;
    for (std::vector<float>& field : values.fields) field.assign(static_cast<std::size_t>(n), 0.0f);
    values.converged.assign(static_cast<std::size_t>(n), 1);
    return values;
}

}  // namespace tarn::backend
