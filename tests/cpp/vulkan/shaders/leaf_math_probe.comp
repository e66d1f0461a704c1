#version 460
// Probe of the shaders' float functions that port the processor's own: item
// i of binding 0 holds (x, y); items 8i to 8i + 7 of binding 1 become
// reproducible_expf(x), reproducible_powf(x, y), leaf_divide(x, y),
// leaf_sqrt(x), the exponential of the quotient,
// reproducible_expf(leaf_divide(x, y)), reproducible_logf(x), and the
// double_math.glsl acos of x and atan2 of (x, y) rounded to float.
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
    outputs[8 * i] = reproducible_expf(x);
    outputs[8 * i + 1] = reproducible_powf(x, y);
    outputs[8 * i + 2] = leaf_divide(x, y);
    outputs[8 * i + 3] = leaf_sqrt(x);
    outputs[8 * i + 4] = reproducible_expf(leaf_divide(x, y));
    outputs[8 * i + 5] = reproducible_logf(x);
    outputs[8 * i + 6] = float(acos_of_float(x));
    outputs[8 * i + 7] = float(atan2_of_floats(x, y));
}
