// A sampling shader with the module's bindings and push record that writes
// rejected candidates, correct but for one fault chosen by the including
// file: FAULT 0 an index one past its place, 1 status 3, 2 a NaN position.
layout(local_size_x = 128) in;

layout(std430, set = 0, binding = 0) readonly buffer Corners { vec4 corners[]; };
layout(std430, set = 0, binding = 1) writeonly buffer Positions { vec4 positions[]; };
layout(std430, set = 0, binding = 2) writeonly buffer Normals { vec4 normals[]; };
layout(std430, set = 0, binding = 3) writeonly buffer Indices { uint indices[]; };
layout(std430, set = 0, binding = 4) writeonly buffer Statuses { uint statuses[]; };

layout(push_constant) uniform Push {
    uint triangle_count;
    uint stream_key;
    uint leaf_angle_distribution;
    int orientation;
    uint first_index;
    uint count;
    uint pad0;
    uint pad1;
    vec3 bounds_min;
    uint pad2;
    vec3 bounds_max;
    uint pad3;
} pc;

void main() {
    const uint k = (gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x) * 128u + gl_LocalInvocationID.x;
    if (k >= pc.count) return;
    const bool faulty = k == pc.count - 1u;
    positions[k] = vec4(FAULT == 2 && faulty ? uintBitsToFloat(0x7FC00000u) : pc.bounds_min.x, pc.bounds_min.yz, 0.0);
    normals[k] = vec4(0.0, 0.0, 1.0, 0.0);
    indices[k] = pc.first_index + k + (FAULT == 0 && faulty ? 1u : 0u);
    statuses[k] = FAULT == 1 && faulty ? 3u : 0u;
}
