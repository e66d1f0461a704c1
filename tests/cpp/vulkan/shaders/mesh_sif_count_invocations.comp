#version 460
// Probe for the mesh SIF pass: word 0 of binding 6 counts workgroups and
// word 0 of binding 7 counts invocations.
layout(local_size_x = 128) in;

layout(std430, binding = 6) buffer Groups { uint groups; };
layout(std430, binding = 7) buffer Invocations { uint invocations; };

void main() {
    if (gl_LocalInvocationIndex == 0u) atomicAdd(groups, 1u);
    atomicAdd(invocations, 1u);
}
