#pragma once
// A hit names its triangle in the bottom level's numbering (spatial order);
// these map it back to the caller's numbering for shaders that index
// primitives over all instances.

#include <cstdint>
#include <vector>

namespace tarn::vulkan {

class VulkanSceneManager;

// Over all instances in order: entry first[i] + k holds the caller's index
// (within its mesh) of the triangle the bottom level numbers k, where first
// are the instances' primitive offsets; identity for a mesh without a bottom
// level.
std::vector<int32_t> instance_device_primitive_order(const VulkanSceneManager& scene);

// The caller's index of the triangle mesh `m` numbers k on the device.
uint32_t caller_triangle(const VulkanSceneManager& scene, std::size_t m, std::size_t k);

}  // namespace tarn::vulkan
