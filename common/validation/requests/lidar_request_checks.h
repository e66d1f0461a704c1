#pragma once
// The checks of a LiDAR run, each before any work, with the messages and
// exception types every backend shares. A backend runs them in this order:
// the array shapes at entry, the pulse timeline, its field-program contract
// and material checks, then the request's sizes and ranges (the waveform
// grid, footprint and receiver check their own values as they compile).

#include <cstdint>

#include "common/requests/lidar_request.h"

namespace tarn::validation {

void check_lidar_arrays(const requests::LidarRequest& request);
void check_lidar_timeline(const requests::LidarRequest& request);
// `scene_bands`: the scene's band count. Waveform band w reads scene band w
// of every material and medium, so a waveform of more wavelengths than the
// scene has bands is refused (std::invalid_argument "num_wavelengths must not
// exceed the scene's band count (num_wavelengths N, scene bands S)"); direct
// mode publishes no waveform values.
void check_lidar_request(const requests::LidarRequest& request, int32_t scene_bands);

}  // namespace tarn::validation
