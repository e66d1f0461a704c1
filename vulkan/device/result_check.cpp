/*
 * Turns a failed call into an exception, for example "Vulkan: vkQueueSubmit failed (-4)" for
 * VK_ERROR_DEVICE_LOST.
 */
#include "vulkan/device/result_check.h"

#include <stdexcept>

namespace tarn::vulkan {

void check_scene(VkResult result, const std::string& call) {
    if (result == VK_SUCCESS) return;
    throw std::runtime_error("Vulkan: " + call + " failed (" + std::to_string(static_cast<int>(result)) + ")");
}

}  // namespace tarn::vulkan
