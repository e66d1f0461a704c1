#pragma once
// The checks of a LiDAR run, each before any work, with the messages and
// exception types every backend shares. A backend runs them in this order:
// the array shapes at entry, the pulse timeline, its field-program contract
// and material checks, then the request's sizes and ranges (the waveform
// grid, footprint and receiver check their own values as they compile).

#include "common/requests/lidar_request.h"

namespace tarn::validation {

void check_lidar_arrays(const requests::LidarRequest& request);
void check_lidar_timeline(const requests::LidarRequest& request);
void check_lidar_request(const requests::LidarRequest& request);

}  // namespace tarn::validation
