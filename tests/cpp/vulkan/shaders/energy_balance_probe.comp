#version 460
// Stands in for the energy balance shader: the first workgroup copies the 20
// push-constant words into binding 23 and the head of binding 17 into binding
// 24; every workgroup of a primitive writes its index into binding 8 and the
// grid's row count into binding 14.
layout(local_size_x = 32) in;

layout(std430, binding = 8) writeonly buffer TopOut { float top_out[]; };
layout(std430, binding = 14) writeonly buffer SunlitOut { float sunlit_out[]; };
layout(std430, binding = 17) readonly buffer Spectral { float spectral[]; };
layout(std430, binding = 23) writeonly buffer Words { uint words[]; };
layout(std430, binding = 24) writeonly buffer SpectralOut { float spectral_out[]; };

layout(push_constant) uniform Push { uint push_words[20]; };

void main() {
    const uint i = gl_WorkGroupID.y * push_words[7] + gl_WorkGroupID.x;
    if (i >= push_words[0] || gl_LocalInvocationID.x != 0u) return;
    top_out[i] = float(i);
    sunlit_out[i] = float(gl_NumWorkGroups.x * 4u + gl_NumWorkGroups.y);
    if (i != 0u) return;
    for (uint k = 0u; k < 20u; ++k) words[k] = push_words[k];
    for (uint k = 0u; k < push_words[17] + 1u; ++k) spectral_out[k] = spectral[k];
}
