#pragma once
// The CUDA status check of the OptiX backend's host code: CUDA side only, so
// that the kernels' host functions use it without the OptiX declarations.

#include "optix/device/cuda_device.h"

namespace tarn {

// Throws std::runtime_error "CUDA: <step> - <text>" for a failed status.
void check_cuda(cuda::Status status, const char* step);

}  // namespace tarn
