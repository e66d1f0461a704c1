#pragma once
// Makes a device current for a scope and gives the thread its previous
// device back at the end, so that work on one context never moves another
// context's later work to a different device.

#include <cstdint>
#include <string>

namespace tarn::cuda {

class ScopedDevice {
public:
    // Throws std::runtime_error `failure_prefix` + the runtime's text when
    // the device cannot be made current.
    ScopedDevice(int32_t device, const std::string& failure_prefix);
    ~ScopedDevice();
    ScopedDevice(const ScopedDevice&) = delete;
    ScopedDevice& operator=(const ScopedDevice&) = delete;

private:
    int32_t previous_ = -1;  // -1: nothing to give back
};

}  // namespace tarn::cuda
