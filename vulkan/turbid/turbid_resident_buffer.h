#pragma once
// One device buffer of resident turbid data: storage, copyable both ways,
// host-visible and kept mapped (device-local too where the device has such
// memory), filled by plain host writes with no submission.

#include <cstdint>
#include <memory>

#include "vulkan/device/buffer.h"

namespace tarn::vulkan {

std::shared_ptr<Buffer> make_turbid_resident_buffer(const VulkanContext& context, uint64_t bytes);

// A Buffer a stage writes its new state into, which the scene keeps when it
// commits the state: at least 4 bytes, refused past the device's storage
// range under `pass`'s name.
std::shared_ptr<Buffer> make_turbid_staged_buffer(const VulkanContext& context, uint64_t bytes, const char* pass);

}  // namespace tarn::vulkan
