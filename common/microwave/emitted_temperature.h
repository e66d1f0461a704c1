#pragma once
// The temperature a microwave soil, trunk, vegetation volume or air emits
// at, by the one temperature rule (closures/thermal_closure.h): its own
// where it emits, else 0 K (0 K and below and NaN emit nothing). The runs
// refuse one hotter than emits before any work (microwave_temperature_checks.h).

#include "common/closures/thermal_closure.h"
#include "common/device/host_device.h"

namespace tarn::microwave {

TARN_HOST_DEVICE inline float emitted_temperature(float temperature) {
    return emitting_temperature(temperature) ? temperature : 0.0f;
}

}  // namespace tarn::microwave
