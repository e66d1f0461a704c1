#version 460
// Probe for the SIF finalisation pass (one invocation does it all): binding 9
// gets the five push words, binding 10 the words of binding 2, binding 11
// those of binding 3, binding 12 those of binding 4 then of binding 8, each
// as far as it reaches.
layout(local_size_x = 128) in;

layout(std430, binding = 2) readonly buffer SelectedTop { uint selected_top[]; };
layout(std430, binding = 3) readonly buffer SelectedBottom { uint selected_bottom[]; };
layout(std430, binding = 4) readonly buffer PartitionValid { uint partition_valid[]; };
layout(std430, binding = 8) readonly buffer ElementYields { uint element_phi_f[]; };
layout(std430, binding = 9) writeonly buffer Push { uint push_words[]; };
layout(std430, binding = 10) writeonly buffer Top { uint top_words[]; };
layout(std430, binding = 11) writeonly buffer Bottom { uint bottom_words[]; };
layout(std430, binding = 12) writeonly buffer Partition { uint partition_words[]; };

layout(push_constant) uniform PushRecord { int words[5]; } record;

void main() {
    if (gl_GlobalInvocationID.x != 0u) return;
    for (uint k = 0; k < 5u && k < push_words.length(); ++k) push_words[k] = uint(record.words[k]);
    for (uint k = 0; k < top_words.length() && k < selected_top.length(); ++k) top_words[k] = selected_top[k];
    for (uint k = 0; k < bottom_words.length() && k < selected_bottom.length(); ++k)
        bottom_words[k] = selected_bottom[k];
    const uint elements = partition_valid.length();
    for (uint k = 0; k < elements && k < partition_words.length(); ++k) partition_words[k] = partition_valid[k];
    for (uint k = 0; k < elements && elements + k < partition_words.length(); ++k)
        partition_words[elements + k] = element_phi_f[k];
}
