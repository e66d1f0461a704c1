#version 460
// Probe of planck.glsl: item i of binding 0 holds (wavelength nm, temperature
// K); item i of binding 1 becomes planck_radiance of them.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

layout(std430, binding = 0) readonly buffer Inputs { vec2 inputs[]; };
layout(std430, binding = 1) writeonly buffer Outputs { float outputs[]; };

#include "../../../../vulkan/shaders/planck.glsl"

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i < uint(outputs.length())) outputs[i] = planck_radiance(inputs[i].x, inputs[i].y);
}
