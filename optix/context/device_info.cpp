/*
 * Reads a device's name, memory and compute capability through a short-lived OptiXContext.
 */
#include "optix/context/device_info.h"

#include "optix/context/optix_context.h"
#include "optix/device/scoped_device.h"

namespace tarn::optix {

DeviceInfo read_device_info(int32_t device_id) {
    // Declared before the context and so destroyed after it: the context's constructor changes the
    // thread's current device.
    const cuda::ScopedDevice device(device_id, "Failed to set CUDA device: ");
    const OptiXContext context(device_id, "");
    DeviceInfo info;
    info.name = context.device_name();
    info.total_vram_mb = context.total_vram_mb();
    info.free_vram_mb = context.free_vram_mb();
    info.compute_capability =
        std::to_string(context.compute_capability_major()) + "." + std::to_string(context.compute_capability_minor());
    return info;
}

}  // namespace tarn::optix
