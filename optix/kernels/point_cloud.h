#pragma once
// Discrete LiDAR returns on the device: the peaks of every pulse's
// band-summed convolved waveform, as fixed slots of 8-float records.

#include <cstdint>

#include "optix/device/cuda_device.h"

namespace tarn::optix::product::lidar_returns {

// Per pulse p: peak_counts[p] returns (at most max_returns), written to the
// records p x max_returns .. + count - 1 of `return_slots` (8 floats each:
// x, y, z, intensity, return number, returns of the pulse, range, pulse
// index). The search covers the pulse's active range widened by `half`.
// Same peak rule and arithmetic as the CPU extraction. Returns the launch
// status; does not synchronise. Throws std::invalid_argument, before any
// device call, for negative counts.
cuda::Status launch(const float* convolved, const int32_t* active_ranges, const float* pulse_origins,
                    const float* pulse_directions, float* return_slots, int32_t* peak_counts, int32_t num_pulses,
                    int32_t n_bins, int32_t num_wavelengths, int32_t half, float min_range, float range_resolution,
                    float peak_threshold, int32_t max_returns, cuda::Stream stream);

}  // namespace tarn::optix::product::lidar_returns
