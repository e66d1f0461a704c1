/*
 * Turns a failed CUDA status into an exception naming the step and the error; success passes
 * silently.
 */
#include "optix/device/cuda_status_check.h"

#include <stdexcept>
#include <string>

namespace tarn {

void check_cuda(cuda::Status status, const char* step) {
    if (status != cuda::kSuccess) {
        throw std::runtime_error(std::string("CUDA: ") + step + " - " + cuda::error_string(status));
    }
}

}  // namespace tarn
