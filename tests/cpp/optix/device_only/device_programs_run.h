#pragma once
// What the device-only tests need before they run the device programs: a
// build against an OptiX SDK (the host calls the driver's OptiX library) and
// a CUDA device. The module files are those the build made beside the module,
// or those of TARN_OPTIX_MODULE_DIR when it is set. A test skips with the
// first that is missing.

#include <cstdlib>
#include <string>

#include "optix/device/cuda_device.h"

namespace tarn::test {

// Why the device programs cannot run here, or empty; `modules` is then the
// folder of their module files.
inline std::string device_programs_unavailable(const char*& modules) {
    modules = nullptr;
#if !defined(TARN_OPTIX_SDK)
    return "needs a build against an OptiX SDK (TARN_OPTIX_SDK_DIR)";
#else
    cuda::DeviceProperties device;
    const cuda::Status status = cuda::get_device_properties(&device, 0);
    if (status != cuda::kSuccess) return std::string("needs a CUDA device: ") + cuda::error_string(status);
    modules = std::getenv("TARN_OPTIX_MODULE_DIR");
    if (modules == nullptr) modules = TARN_TEST_OPTIX_MODULE_DIR;
    return {};
#endif
}

}  // namespace tarn::test
