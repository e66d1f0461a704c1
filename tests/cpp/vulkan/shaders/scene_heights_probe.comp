#version 460
// Probe of leaves_scene_heights (ray_geometry.glsl): item i of binding 0
// holds the bits of (origin z, direction z, bottom, top); item i of binding
// 1 becomes 1 when the ray has left the scene's heights, else 0.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

layout(std430, binding = 0) readonly buffer Inputs { uvec4 inputs[]; };
layout(std430, binding = 1) writeonly buffer Outputs { uint outputs[]; };

#include "../../../../vulkan/shaders/ray_geometry.glsl"

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= uint(outputs.length())) return;
    const vec4 c = uintBitsToFloat(inputs[i]);
    outputs[i] = leaves_scene_heights(vec3(0.5, 0.5, c.x), vec3(0.6, 0.0, c.y), c.z, c.w) ? 1u : 0u;
}
