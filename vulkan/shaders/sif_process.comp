#version 460
// SIF finalisation: one invocation per element. The element's yield is its
// own when the request gives element yields, else its material's (0 without
// material). For each selected band the absorbed energy of both faces is
// copied, or with a valid partition the selected absorption, whose share of
// the total absorption (capped at 1, 0 where nothing is absorbed) is the
// partition; without one the share is 1.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 128) in;

layout(std430, binding = 0) readonly buffer AbsorbedTop { float absorbed_top[]; };
layout(std430, binding = 1) readonly buffer AbsorbedBottom { float absorbed_bottom[]; };
layout(std430, binding = 2) readonly buffer SelectedTop { float selected_top[]; };
layout(std430, binding = 3) readonly buffer SelectedBottom { float selected_bottom[]; };
layout(std430, binding = 4) readonly buffer PartitionValid { uint partition_valid[]; };
layout(std430, binding = 5) readonly buffer MaterialIds { int material_ids[]; };
layout(std430, binding = 6) readonly buffer MaterialYields { float material_phi_f[]; };
layout(std430, binding = 7) readonly buffer SelectedBands { int selected_band_indices[]; };
layout(std430, binding = 8) readonly buffer ElementYields { float element_phi_f[]; };
layout(std430, binding = 9) writeonly buffer YieldOut { float phi_f_out[]; };
layout(std430, binding = 10) writeonly buffer TopOut { float top_out[]; };
layout(std430, binding = 11) writeonly buffer BottomOut { float bottom_out[]; };
layout(std430, binding = 12) writeonly buffer PartitionOut { float partition_out[]; };

layout(push_constant) uniform Push {
    int n_elements;
    int n_bands;
    int n_selected_bands;
    int has_element_phi_f;
    int has_absorption_partition;
};

#include "linear_index.glsl"
#include "table_entry.glsl"
#include "exact_float.glsl"

float element_yield(uint e) {
    if (has_element_phi_f != 0) return element_phi_f[e];
    const int m = material_ids[e];
    return table_has_entry(m, material_phi_f.length()) ? material_phi_f[m] : 0.0;
}

void main() {
    const uint e = linear_invocation_index();
    if (e >= uint(n_elements)) return;
    phi_f_out[e] = element_yield(e);
    const uint bands = uint(n_bands);
    const uint selected = uint(n_selected_bands);
    const bool partitioned = has_absorption_partition != 0 && partition_valid[e] != 0u;
    for (uint k = 0; k < selected; ++k) {
        const uint i = e * bands + uint(selected_band_indices[k]);
        const uint o = e * selected + k;
        if (!partitioned) {
            top_out[o] = absorbed_top[i];
            bottom_out[o] = absorbed_bottom[i];
            partition_out[o] = 1.0;
            continue;
        }
        const float top = selected_top[i];
        const float bottom = selected_bottom[i];
        top_out[o] = top;
        bottom_out[o] = bottom;
        precise float total = absorbed_top[i] + absorbed_bottom[i];
        precise float selected_sum = top + bottom;
        // Selected absorption may pass the total within the request's
        // rounding allowance; the share never does.
        partition_out[o] = total > 0.0 ? min(divide_float(selected_sum, total), 1.0) : 0.0;
    }
}
