#pragma once
// Makes a device current for a scope and gives the thread its previous
// device back at the end, so that work on one context never moves another
// context's later work to a different device.

#include <cstdint>
#include <string>

#include "optix/device/cuda_device.h"

namespace tarn::cuda {

// Why a device could not be made current: the runtime's text, after what
// is missing and what the module needs where the machine has no NVIDIA GPU
// or driver CUDA can use (the runtime's "CUDA driver version is insufficient
// ..." alone would send the user to update a driver they do not have).
std::string device_selection_reason(Status status);

class ScopedDevice {
public:
    // Throws std::runtime_error `failure_prefix` + device_selection_reason
    // when the device cannot be made current.
    ScopedDevice(int32_t device, const std::string& failure_prefix);
    ~ScopedDevice();
    ScopedDevice(const ScopedDevice&) = delete;
    ScopedDevice& operator=(const ScopedDevice&) = delete;

private:
    int32_t previous_ = -1;  // -1: nothing to give back
};

}  // namespace tarn::cuda
