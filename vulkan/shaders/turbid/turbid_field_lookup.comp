#version 460
// Looks up a resident turbid field: one invocation per query row, the rows of
// one call recorded into one submission, each row writing its own record.

#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 1) in;

layout(std430, binding = 0) readonly buffer Cells { uint cell_words[]; };
layout(std430, binding = 1) readonly buffer Bounds { uint bound_words[]; };
layout(std430, binding = 2) readonly buffer Bins { float bin_values[]; };
// Per row: value, matched depth, depth of the answering cell, found.
layout(std430, binding = 3) writeonly buffer Results { uvec4 results[]; };

layout(push_constant) uniform TurbidFieldLookupPushConstants {
    vec3 position;
    uint row;
    vec3 direction;
    uint reserved;
    uint owner_count;
    uint cell_count;
    uint kind;
    uint owner;
} pc;

#define FIELD_CELL(i, w) cell_words[6u * (i) + (w)]
#define FIELD_BOUND(o, w) bound_words[8u * (o) + (w)]
#define FIELD_BIN(i, f) bin_values[256u * (i) + (f)]

#include "turbid_field_geometry.glsl"
#include "turbid_field_descent.glsl"

void main() {
    const FieldDescent d = field_descend(pc.owner, pc.position, pc.direction);
    // Bin floats 1, 2 and 3: the mean source, direct and diffuse value.
    const float value = d.found ? FIELD_BIN(d.answered, field_orientation_bin(pc.direction.x, pc.direction.y,
                                                                              pc.direction.z) * 8u + 1u + pc.kind)
                                : 0.0;
    results[pc.row] = uvec4(floatBitsToUint(value), d.matched_depth, d.answered_depth, d.found ? 1u : 0u);
}
