/*
 * Switches the current device on construction and switches back on destruction, and turns a failed
 * switch into an exception whose text explains a missing GPU or driver.
 */
#include "optix/device/scoped_device.h"

#include <stdexcept>

#include "optix/api/optix_init.h"
#include "optix/device/cuda_device.h"

namespace tarn::cuda {

std::string device_selection_reason(Status status) {
    const std::string reason = error_string(status);
    if (status != kStubLibrary && status != kInsufficientDriver && status != kNoDevice) return reason;
    return "no NVIDIA GPU or driver was found that CUDA 13 can use (_trace_optix needs an NVIDIA GPU with its "
           "driver, " + optix::required_driver_branch() + " or newer); CUDA runtime: " + reason;
}

ScopedDevice::ScopedDevice(int32_t device, const std::string& failure_prefix) {
    // Without a driver the query fails too; setting the device then reports
    // why.
    int32_t current = -1;
    const bool known = get_device(&current) == kSuccess;
    if (known && current == device) return;
    const Status status = set_device(device);
    if (status != kSuccess) throw std::runtime_error(failure_prefix + device_selection_reason(status));
    // Stored only once the switch has succeeded and the old device is known; otherwise previous_
    // stays -1 and the destructor leaves the device alone.
    if (known) previous_ = current;
}

ScopedDevice::~ScopedDevice() {
    if (previous_ >= 0) set_device(previous_);
}

}  // namespace tarn::cuda
