#pragma once
// The LiDAR receiver response on the device: per pulse the range bins that
// received energy, and the raw waveform convolved with the receiver kernel
// inside that window widened by the kernel's half width.

#include <cstdint>

#include "optix/device/cuda_device.h"

namespace tarn::optix::response::lidar_receiver {

// Writes `active_ranges` (first, last active bin per pulse; (n_bins, -1) for
// a pulse without energy) and the convolved bins of each window (the caller
// clears `convolved` first: bins outside stay as they are). Device arrays:
// raw and convolved num_pulses x n_bins x num_wavelengths, kernel 2 half + 1
// taps. Returns the launch status; does not synchronise. Throws
// std::invalid_argument, before any device call, for negative counts or more
// than 2^32 - 1 pulses or pulse bins.
cuda::Status launch(const float* raw, float* convolved, const float* kernel, int32_t* active_ranges,
                    int32_t num_pulses, int32_t n_bins, int32_t num_wavelengths, int32_t half, cuda::Stream stream);

}  // namespace tarn::optix::response::lidar_receiver
