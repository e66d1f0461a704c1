#pragma once
// How a coupled process reduces a pass's per-element changes and residuals
// to their largest, on the processor and in device kernels alike: from 0, a
// value counts only when it is above the largest so far, so a NaN never
// counts (the element's own convergence flag reports it) and an infinity
// does. The result does not depend on the order the values come in.

#include "common/device/host_device.h"

namespace tarn::backend {

// Raises `largest` to `value` when `value` is above it.
TARN_HOST_DEVICE inline void raise_pass_maximum(float& largest, float value) {
    if (value > largest) largest = value;
}

// Whether `value` raises a pass maximum that starts at 0: what a device
// reduction by atomic maxima of non-negative floats takes in, so that it
// ends where the processor's sequential one does.
TARN_HOST_DEVICE inline bool counts_toward_pass_maximum(float value) { return value > 0.0f; }

}  // namespace tarn::backend
