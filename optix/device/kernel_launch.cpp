#include "optix/device/kernel_launch.h"

#include <stdexcept>
#include <string>

namespace tarn::cuda {

void check_kernel_items(uint64_t items, const char* name) {
    if (items >= kMaxKernelItems) throw std::invalid_argument(std::string(name) + " exceeds native device indexing");
}

}  // namespace tarn::cuda
