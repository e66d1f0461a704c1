#version 460
// Probe of the stop word as the passes read it (walk_stop.glsl, set 1): one
// invocation looks at it through walk_ends for crossings 1 up to word 0 of
// binding 0, and writes to binding 1 the crossing at which it saw the word
// raised, 0 when it never did.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 1) in;

layout(std430, binding = 0) readonly buffer Inputs { int crossings; };
layout(std430, binding = 1) writeonly buffer Outputs { int ended_at; };

#include "../../../../vulkan/shaders/walk_stop.glsl"

void main() {
    ended_at = 0;
    for (int c = 1; c < crossings; ++c) {
        if (walk_ends(c)) {
            ended_at = c;
            return;
        }
    }
}
