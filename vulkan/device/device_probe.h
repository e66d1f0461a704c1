#pragma once
// Asking the loader and the driver about the machine's devices.

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <vector>

#include "vulkan/device/device_info.h"

namespace tarn::vulkan {

// A Vulkan 1.2 instance without layers or extensions (layers come from the
// environment). Throws when the loader is older than 1.2 or creation fails.
VkInstance create_instance();

// The instance's physical devices; throws "Vulkan: no physical devices were
// found" when there are none.
std::vector<VkPhysicalDevice> list_physical_devices(VkInstance instance);

// Properties, device-local memory, queues, extensions and features of one
// device, classified as compatible or not.
DeviceInfo probe_device(VkPhysicalDevice device, uint32_t physical_index);

std::vector<QueueFamily> queue_families(VkPhysicalDevice device);

}  // namespace tarn::vulkan
