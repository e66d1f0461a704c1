#version 460
// Probe of leaf_physiology.glsl's float operations: item i of binding 0 holds
// (x, y); items 5i to 5i + 4 of binding 1 become leaf_exp(x),
// leaf_pow(x, y), leaf_divide(x, y), leaf_sqrt(x) and the exponential of the
// quotient, leaf_exp(leaf_divide(x, y)).
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

layout(std430, binding = 0) readonly buffer Inputs { vec2 inputs[]; };
layout(std430, binding = 1) writeonly buffer Outputs { float outputs[]; };

#include "../../../../vulkan/shaders/double_math.glsl"
#include "../../../../vulkan/shaders/leaf_physiology.glsl"

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= uint(inputs.length())) return;
    const float x = inputs[i].x;
    const float y = inputs[i].y;
    outputs[5 * i] = leaf_exp(x);
    outputs[5 * i + 1] = leaf_pow(x, y);
    outputs[5 * i + 2] = leaf_divide(x, y);
    outputs[5 * i + 3] = leaf_sqrt(x);
    outputs[5 * i + 4] = leaf_exp(leaf_divide(x, y));
}
