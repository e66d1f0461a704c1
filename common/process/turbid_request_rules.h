#pragma once
// What the three turbid process requests share: their contract revision and
// the value tests their validators apply. Every test fails for NaN.

#include <cstdint>

#include "common/validation/request_validators.h"

namespace tarn::backend {

// The revision of the request layout the turbid processes accept.
inline constexpr uint32_t kTurbidProcessContractRevision = 4;

inline bool finite_at_least(float value, float lo) { return is_finite_float(value) && value >= lo; }
inline bool finite_above(float value, float lo) { return is_finite_float(value) && value > lo; }
inline bool finite_within(float value, float lo, float hi) {
    return is_finite_float(value) && value >= lo && value <= hi;
}

}  // namespace tarn::backend
