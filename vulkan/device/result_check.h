#pragma once
// The module's one message for a failed Vulkan call.

#include <vulkan/vulkan_core.h>

#include <string>

namespace tarn::vulkan {

// Returns on VK_SUCCESS; any other result, positive ones such as
// VK_INCOMPLETE and VK_TIMEOUT included, throws std::runtime_error
// "Vulkan: <call> failed (<code>)".
void check_scene(VkResult result, const std::string& call);

}  // namespace tarn::vulkan
