#pragma once
// fmaxf's answer (of a NaN and a number, the number) without its call into
// the maths library, which the compiler keeps for the NaN rule: in per-ray
// and per-photon code the calls cost more than the comparison.

#include "common/device/host_device.h"

namespace tarn {

TARN_HOST_DEVICE inline float larger_number(float a, float b) noexcept { return a < b || a != a ? b : a; }

}  // namespace tarn
