#version 460
// Probe of tile_rule.glsl: item i of binding 0 holds (count, x size bits,
// y size bits, unused); item i of binding 1 becomes 1 when scene_is_tiled
// says the scene is tiled, else 0.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

layout(std430, binding = 0) readonly buffer Inputs { uvec4 inputs[]; };
layout(std430, binding = 1) writeonly buffer Outputs { uint outputs[]; };

#include "../../../../vulkan/shaders/tile_rule.glsl"

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= uint(outputs.length())) return;
    const uvec4 c = inputs[i];
    outputs[i] = scene_is_tiled(int(c.x), uintBitsToFloat(c.y), uintBitsToFloat(c.z)) ? 1u : 0u;
}
