#version 460
// Probe of start_clearance.glsl: item i of binding 0 holds the bits of
// (size, magnitude); word i of binding 1 becomes the bits of
// start_clearance(size, magnitude).
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

layout(std430, binding = 0) readonly buffer Inputs { uvec2 inputs[]; };
layout(std430, binding = 1) writeonly buffer Outputs { uint outputs[]; };

#include "../../../../vulkan/shaders/ray_geometry.glsl"
#include "../../../../vulkan/shaders/start_clearance.glsl"

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= uint(outputs.length())) return;
    const vec2 c = uintBitsToFloat(inputs[i]);
    outputs[i] = floatBitsToUint(start_clearance(c.x, c.y));
}
