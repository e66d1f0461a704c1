#version 460
// Probe of table_entry.glsl: item i of binding 0 holds (form, a, b, c) and
// item i of binding 1 becomes the form's answer for those words:
// 0 table_has_entry(int a, int b), 1 table_has_entry(int a, uint b),
// 2 table_has_entry(uint a, uint b), 3 table_entry_or_none(int a, int b),
// 4 table_entry_or_none(int a, uint b), 5 table_has_block(int a, int b, int c),
// 6 table_has_block(int a, int b, uint c), 7 table_has_entry(uint a, int b).
// Booleans are 1 or 0.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

layout(std430, binding = 0) readonly buffer Inputs { uvec4 inputs[]; };
layout(std430, binding = 1) writeonly buffer Outputs { uint outputs[]; };

#include "../../../../vulkan/shaders/table_entry.glsl"

uint answer(uvec4 c) {
    switch (c.x) {
    case 0u: return table_has_entry(int(c.y), int(c.z)) ? 1u : 0u;
    case 1u: return table_has_entry(int(c.y), c.z) ? 1u : 0u;
    case 2u: return table_has_entry(c.y, c.z) ? 1u : 0u;
    case 3u: return uint(table_entry_or_none(int(c.y), int(c.z)));
    case 4u: return uint(table_entry_or_none(int(c.y), c.z));
    case 5u: return table_has_block(int(c.y), int(c.z), int(c.w)) ? 1u : 0u;
    case 6u: return table_has_block(int(c.y), int(c.z), c.w) ? 1u : 0u;
    default: return table_has_entry(c.y, int(c.z)) ? 1u : 0u;
    }
}

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= uint(outputs.length())) return;
    outputs[i] = answer(inputs[i]);
}
