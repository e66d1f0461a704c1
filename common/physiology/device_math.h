#pragma once
// What the per-element physiology kernels may use, so that the CPU build and
// the device builds compile the same source and agree bit for bit: float32
// arithmetic, the C library's float functions whose results IEEE fixes
// (sqrtf, fabsf, fminf, fmaxf), and exp, log and pow from
// common/device/reproducible_math.h, never the library's (no fast-math, no
// contraction into fused multiply-adds; the build sets both).

#include <cfloat>
#include <math.h>

#include "common/device/host_device.h"

namespace tarn::physiology {

// Written so that NaN is not finite either.
TARN_HOST_DEVICE inline bool is_finite(float x) { return fabsf(x) <= FLT_MAX; }

TARN_HOST_DEVICE inline float clamp(float x, float lo, float hi) { return fminf(fmaxf(x, lo), hi); }

}  // namespace tarn::physiology
