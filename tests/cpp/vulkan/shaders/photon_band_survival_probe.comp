#version 460
// Probe of photon_band_survival.glsl: case i of binding 0 holds 8 weights,
// 8 starts, the band count, the roulette's draw (float bits; negative: no
// roulette) and two unused words; case i of binding 1 becomes the 8 weights
// after the cut and the roulette, then 1 when a band is left, else 0, and
// three unused words.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_control_flow_attributes : require

layout(local_size_x = 64) in;

layout(std430, binding = 0) readonly buffer Inputs { uint inputs[]; };
layout(std430, binding = 1) buffer Outputs { uint outputs[]; };

#define PHOTON_BANDS 8
#include "../../../../vulkan/shaders/photon_band_survival.glsl"

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= uint(outputs.length()) / 12u) return;
    const uint in_ = 20u * i, out_ = 12u * i;
    float weights[PHOTON_BANDS], starts[PHOTON_BANDS];
    for (int b = 0; b < PHOTON_BANDS; ++b) {
        weights[b] = uintBitsToFloat(inputs[in_ + uint(b)]);
        starts[b] = uintBitsToFloat(inputs[in_ + 8u + uint(b)]);
    }
    const int count = int(inputs[in_ + 16u]);
    const float u = uintBitsToFloat(inputs[in_ + 17u]);
    bool alive = keep_photon_bands(weights, starts, count);
    if (alive && u >= 0.0) alive = play_photon_band_roulette(weights, starts, count, u);
    for (int b = 0; b < PHOTON_BANDS; ++b) outputs[out_ + uint(b)] = floatBitsToUint(weights[b]);
    outputs[out_ + 8u] = alive ? 1u : 0u;
}
