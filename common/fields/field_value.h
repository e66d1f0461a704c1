#pragma once
// Result of a field lookup: a value and a found flag. A found value is always
// finite; a value that is not found is 0, so callers may read it blindly.

#include <cmath>

#include "common/device/host_device.h"

namespace tarn {

struct FieldValue {
    float value = 0.0f;
    bool found = false;

    TARN_HOST_DEVICE static constexpr FieldValue none() { return {}; }
    // Found only when `v` is finite: reading a NaN or an infinity counts as
    // having no value.
    TARN_HOST_DEVICE static FieldValue of(float v) { return std::isfinite(v) ? FieldValue{v, true} : FieldValue{}; }
};

}  // namespace tarn
