#version 460
// Stands in for the energy balance shader and writes, per band b of the pass
// and primitive i, what identifies the band it was given: band_offset + b
// into binding 8, the band's sun into 23, its albedo into 9, its first sky
// table value into 24; and band_offset into the sunlit fraction (binding 14).
layout(local_size_x = 32) in;

layout(std430, binding = 5) readonly buffer Albedos { float albedos[]; };
layout(std430, binding = 6) readonly buffer Sun { float sun_irradiance[]; };
layout(std430, binding = 8) writeonly buffer TopOut { float top_out[]; };
layout(std430, binding = 9) writeonly buffer BottomOut { float bottom_out[]; };
layout(std430, binding = 10) readonly buffer SkyTable { float sky_table[]; };
layout(std430, binding = 14) writeonly buffer SunlitOut { float sunlit_out[]; };
layout(std430, binding = 23) writeonly buffer DirectTopOut { float direct_top_out[]; };
layout(std430, binding = 24) writeonly buffer DirectBottomOut { float direct_bottom_out[]; };

layout(push_constant) uniform Push { uint push_words[20]; };

void main() {
    const uint n = push_words[0], bands = push_words[2], width = push_words[7], band_offset = push_words[18];
    const uint i = gl_WorkGroupID.y * width + gl_WorkGroupID.x;
    if (i >= n || gl_LocalInvocationID.x != 0u) return;
    for (uint b = 0u; b < bands; ++b) {
        const uint at = b * n + i;
        top_out[at] = float(band_offset + b);
        direct_top_out[at] = sun_irradiance[b];
        bottom_out[at] = albedos[at];
        direct_bottom_out[at] = sky_table[b * 512u];
    }
    sunlit_out[i] = float(band_offset);
}
