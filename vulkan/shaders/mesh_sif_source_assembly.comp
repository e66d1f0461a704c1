#version 460
// Mesh SIF source assembly: one invocation per element and emission band.
// The fluorescence leaving each face of an element is its yield times the
// sum over excitation bands of the forward matrix applied to the light
// absorbed through the other face and the backward matrix applied to the
// light absorbed through the same face. Summed in float in the processor's
// order, nothing fused, so that each value equals the processor's bit for
// bit. Elements without material (slot -1) keep the zeros the host wrote.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 128) in;

layout(std430, binding = 0) readonly buffer Slots { int material_slots[]; };
layout(std430, binding = 1) readonly buffer Yields { float phi_f[]; };
layout(std430, binding = 2) readonly buffer AparTop { float apar_top[]; };
layout(std430, binding = 3) readonly buffer AparBottom { float apar_bottom[]; };
layout(std430, binding = 4) readonly buffer Forward { float forward_matrices[]; };
layout(std430, binding = 5) readonly buffer Backward { float backward_matrices[]; };
layout(std430, binding = 6) writeonly buffer NormalSource { float normal_source[]; };
layout(std430, binding = 7) writeonly buffer ReverseSource { float reverse_source[]; };

layout(push_constant) uniform Push {
    int n_elements;
    int n_materials;
    int n_excitation_bands;
    int n_emission_bands;
};

#include "linear_index.glsl"
#include "table_entry.glsl"

void main() {
    const uint item = linear_invocation_index();
    const uint emission = uint(n_emission_bands);
    if (item >= uint(n_elements) * emission) return;
    const uint e = item / emission;
    const uint m = item % emission;
    const int slot = material_slots[e];
    if (!table_has_entry(slot, n_materials)) return;
    const uint excitation = uint(n_excitation_bands);
    const uint row = (uint(slot) * emission + m) * excitation;
    const uint first = e * excitation;
    precise float normal = 0.0;
    precise float reverse = 0.0;
    for (uint x = 0; x < excitation; ++x) {
        const float forward = forward_matrices[row + x];
        const float backward = backward_matrices[row + x];
        const float top = apar_top[first + x];
        const float bottom = apar_bottom[first + x];
        normal += forward * bottom + backward * top;
        reverse += forward * top + backward * bottom;
    }
    const float yield = phi_f[e];
    precise float normal_out = normal * yield;
    precise float reverse_out = reverse * yield;
    normal_source[item] = normal_out;
    reverse_source[item] = reverse_out;
}
