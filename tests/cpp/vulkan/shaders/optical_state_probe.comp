#version 460
// Probe in place of a surface variant: the first invocation writes, as the
// radiance words 0 to 11, the feature word (offset 188), the first word of
// bindings 19 to 29, and the first two words of binding 11.
layout(local_size_x = 8, local_size_y = 8) in;

layout(std430, set = 0, binding = 8) buffer Radiance { uint radiance[]; };
layout(std430, set = 0, binding = 9) readonly buffer Params { uint words[64]; };
layout(std430, set = 0, binding = 11) readonly buffer PrimitiveThermal { uint primitive_thermal[]; };
layout(std430, set = 0, binding = 19) readonly buffer B19 { uint b19[]; };
layout(std430, set = 0, binding = 20) readonly buffer B20 { uint b20[]; };
layout(std430, set = 0, binding = 21) readonly buffer B21 { uint b21[]; };
layout(std430, set = 0, binding = 22) readonly buffer B22 { uint b22[]; };
layout(std430, set = 0, binding = 23) readonly buffer B23 { uint b23[]; };
layout(std430, set = 0, binding = 24) readonly buffer B24 { uint b24[]; };
layout(std430, set = 0, binding = 25) readonly buffer B25 { uint b25[]; };
layout(std430, set = 0, binding = 26) readonly buffer B26 { uint b26[]; };
layout(std430, set = 0, binding = 27) readonly buffer B27 { uint b27[]; };
layout(std430, set = 0, binding = 28) readonly buffer B28 { uint b28[]; };
layout(std430, set = 0, binding = 29) readonly buffer B29 { uint b29[]; };

void main() {
    if (gl_GlobalInvocationID.x != 0u || gl_GlobalInvocationID.y != 0u || words[216 / 4] != 0u) return;
    radiance[0] = words[188 / 4];
    radiance[1] = b19[0];
    radiance[2] = b20[0];
    radiance[3] = b21[0];
    radiance[4] = b22[0];
    radiance[5] = b23[0];
    radiance[6] = b24[0];
    radiance[7] = b25[0];
    radiance[8] = b26[0];
    radiance[9] = b27[0] == b28[0] && b28[0] == b29[0] ? b29[0] : 0xFFFFFFFFu;
    radiance[10] = primitive_thermal[0];
    radiance[11] = primitive_thermal[1];
}
