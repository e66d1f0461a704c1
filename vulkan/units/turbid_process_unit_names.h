#pragma once
// The names the Vulkan module's turbid process units carry: functions
// "_execute_<process>_vulkan", executors "vulkan.slang.<process>".

namespace tarn::bindings {

inline constexpr char kVulkanModule[] = "vulkan";
inline constexpr char kSlangExecutors[] = "slang";

}  // namespace tarn::bindings
