#pragma once
// What the device-only tests need before they run: a CUDA device for the
// module's CUDA build, and for the device programs also a build against an
// OptiX SDK (the host calls the driver's OptiX library). The module files are
// those the build made beside the module, or those of TARN_OPTIX_MODULE_DIR
// when it is set. A test skips with the first that is missing, named with
// what the test checks.

#include <cstdlib>
#include <string>

#include "optix/device/cuda_device.h"

namespace tarn::test {

// Why a test of the CUDA build cannot run here ("needs a CUDA device (...) to
// check <checks>"), or empty.
inline std::string cuda_device_unavailable(const std::string& checks) {
    cuda::DeviceProperties device;
    const cuda::Status status = cuda::get_device_properties(&device, 0);
    if (status == cuda::kSuccess) return {};
    return std::string("needs a CUDA device (device 0: ") + cuda::error_string(status) + ") to check " + checks;
}

// Why the device programs cannot run here, or empty; `modules` is then the
// folder of their module files.
inline std::string device_programs_unavailable(const char*& modules, const std::string& checks) {
    modules = nullptr;
#if !defined(TARN_OPTIX_SDK)
    return "needs a build against an OptiX SDK (TARN_OPTIX_SDK_DIR) and a CUDA device to check " + checks;
#else
    const std::string missing = cuda_device_unavailable(checks);
    if (!missing.empty()) return missing;
    modules = std::getenv("TARN_OPTIX_MODULE_DIR");
    if (modules == nullptr) modules = TARN_TEST_OPTIX_MODULE_DIR;
    return {};
#endif
}

}  // namespace tarn::test
