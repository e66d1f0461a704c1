#version 460
// Stands in for the microwave shader: each stage appends its number plus one
// as a decimal digit to the first result float of every ray, so three stages
// in order leave 123.
layout(local_size_x = 64) in;

layout(std430, set = 0, binding = 19) buffer Results { vec4 results[]; };

layout(push_constant) uniform Push {
    uint ray_count;
    uint stage;
} pc;

void main() {
    const uint i = (gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x) * 64u + gl_LocalInvocationID.x;
    if (i >= pc.ray_count) return;
    const float before = pc.stage == 0u ? 0.0 : results[i].x;
    results[i] = vec4(before * 10.0 + float(pc.stage + 1u), 0.0, 0.0, 0.0);
}
