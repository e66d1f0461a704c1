#pragma once
// What `device_info` reports of a device, read through a temporary context.

#include <cstdint>
#include <string>

namespace tarn::optix {

struct DeviceInfo {
    std::string name;
    uint64_t total_vram_mb = 0;
    uint64_t free_vram_mb = 0;
    std::string compute_capability;  // "<major>.<minor>"
};

// Opens a context on `device_id` without touching the OptiX disk cache, reads
// it and destroys it; the calling thread's current device is given back.
// Throws the context's failures.
DeviceInfo read_device_info(int32_t device_id);

}  // namespace tarn::optix
