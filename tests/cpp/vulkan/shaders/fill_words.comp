#version 460
// Test shader: word i of the buffer at `words` becomes i * 2654435761 + seed.
#extension GL_EXT_buffer_reference : require

layout(local_size_x = 64) in;

layout(buffer_reference, std430, buffer_reference_align = 4) buffer Words {
    uint values[];
};

layout(push_constant) uniform Push {
    Words words;
    uint count;
    uint seed;
} push;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < push.count) push.words.values[i] = i * 2654435761u + push.seed;
}
