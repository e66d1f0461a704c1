#pragma once
// What the per-element physiology kernels may use, so that the CPU build and
// the device builds compile the same source and agree bit for bit: float32
// arithmetic and the C library's single-precision functions only (no fast-math,
// no contraction into fused multiply-adds; the build sets both).

#include <cfloat>
#include <math.h>

#include "common/device/host_device.h"

namespace tarn::physiology {

// Written so that NaN is not finite either.
TARN_HOST_DEVICE inline bool is_finite(float x) { return fabsf(x) <= FLT_MAX; }

TARN_HOST_DEVICE inline float clamp(float x, float lo, float hi) { return fminf(fmaxf(x, lo), hi); }

}  // namespace tarn::physiology
