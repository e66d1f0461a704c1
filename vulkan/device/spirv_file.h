#pragma once
// Loading a SPIR-V shader file for pipeline creation.

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::vulkan {

// The file's bytes as 32-bit words, unchanged and not inspected: pipeline
// creation is what rejects a file that is not SPIR-V. Throws
// "Vulkan shader not found: <path>", "Invalid SPIR-V shader: <path>" (empty
// or not a whole number of words) or "Failed to read SPIR-V shader: <path>".
std::vector<uint32_t> read_spirv(const std::string& path);

}  // namespace tarn::vulkan
