#pragma once
// Small scenes on the test device: the module's trace shader and a few meshes.

#include <string>
#include <vector>

#include "common/geometry/ray.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace vulkan_test {

inline std::string module_trace_shader() { return std::string(TARN_MODULE_SHADER_DIRECTORY) + "/trace_closest.spv"; }

// Two triangles over [0, 1]^2 at z = 0; cross(p1 - p0, p2 - p0) is +z.
inline int32_t add_unit_square(tarn::vulkan::VulkanSceneManager& s, int32_t material = 0,
                               std::vector<tarn::float3> normals = {}) {
    return s.add_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, normals, {{0, 1, 2}, {0, 2, 3}}, material, {});
}

inline tarn::backend::Ray ray(tarn::float3 origin, tarn::float3 direction) {
    tarn::backend::Ray r;
    r.origin = origin;
    r.direction = direction;
    r.tmax = 1e30f;
    return r;
}

}  // namespace vulkan_test
