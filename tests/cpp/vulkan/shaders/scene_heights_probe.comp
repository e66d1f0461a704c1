#version 460
// Probe of leaves_scene_heights and tile_walk_goes_on (ray_geometry.glsl):
// item i of binding 0 holds the bits of (origin z, direction z, bottom, top),
// item i + n the walk's (wraps, wrap count); words 2i and 2i + 1 of binding 1
// become 1 when the ray has left the scene's heights, and when the walk may
// wrap once more, else 0.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

layout(std430, binding = 0) readonly buffer Inputs { uvec4 inputs[]; };
layout(std430, binding = 1) writeonly buffer Outputs { uint outputs[]; };

#include "../../../../vulkan/shaders/ray_geometry.glsl"

void main() {
    const uint i = gl_GlobalInvocationID.x, n = uint(outputs.length()) / 2u;
    if (i >= n) return;
    const vec4 c = uintBitsToFloat(inputs[i]);
    const ivec2 walk = ivec2(inputs[i + n].xy);
    const vec3 o = vec3(0.5, 0.5, c.x), d = vec3(0.6, 0.0, c.y);
    outputs[2u * i] = leaves_scene_heights(o, d, c.z, c.w) ? 1u : 0u;
    outputs[2u * i + 1u] = tile_walk_goes_on(walk.x, walk.y, o, d, c.z, c.w) ? 1u : 0u;
}
