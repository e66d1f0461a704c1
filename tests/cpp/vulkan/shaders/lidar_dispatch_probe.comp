#version 460
// Stands in for the direct-mode LiDAR shader to see the dispatch: each item
// forms its index from the pushed row width X (word 24) and the batch's
// first item (word 64), and every item of the batch (before word 68)
// below num_pulses counts itself into its own record's intensity word and
// into the hit counter. Record i: (X, groups along x, groups along y, visits
// of item i, i, 1).
layout(local_size_x = 64) in;

layout(std430, set = 0, binding = 13) buffer DirectHits { uint direct_words[]; };
layout(std430, set = 0, binding = 14) buffer DirectCounter { int direct_counter; };

layout(push_constant) uniform Push {
    int num_pulses;
    int footprint_samples;
    int num_bins;
    int num_wavelengths;
    int num_bands;
    int num_materials;
    uint groups_x;
    uint direct_flag;
    float beam_half_angle_rad;
    float pulse_energy;
    float sensor_area;
    float range_resolution;
    float min_range;
    float max_range;
    int num_media;
    int spectral_length;
    uint first_item;
    uint item_end;
} pc;

void main() {
    const uint i = pc.first_item + (gl_WorkGroupID.y * pc.groups_x + gl_WorkGroupID.x) * 64u + gl_LocalInvocationID.x;
    if (i >= uint(pc.num_pulses) || i >= pc.item_end) return;
    atomicAdd(direct_counter, 1);
    const uint at = 6u * i;
    direct_words[at] = floatBitsToUint(float(pc.groups_x));
    direct_words[at + 1u] = floatBitsToUint(float(gl_NumWorkGroups.x));
    direct_words[at + 2u] = floatBitsToUint(float(gl_NumWorkGroups.y));
    atomicAdd(direct_words[at + 3u], 1u);
    direct_words[at + 4u] = floatBitsToUint(float(i));
    direct_words[at + 5u] = floatBitsToUint(1.0);
}
