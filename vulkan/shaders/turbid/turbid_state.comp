#version 460
// Per-owner summaries of a resident turbid state, one invocation per (owner,
// requested field): the owner's leaf area, support, converged count and
// leaf-area weighted sunlit probability, and the field's moments mixing the
// sunlit and shaded branches by each sample's sunlit probability. The sums
// run in double over the owner's samples in ascending order, operation for
// operation as the processor's aggregation (common/turbid/
// turbid_host_aggregation.cpp), and every step is precise so that no fused
// or reordered arithmetic changes a bit: the records equal the processor's.

#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 128) in;

// 32 channels of sample_count floats: 0 p_sun, 1 + f sunlit and 16 + f
// shaded values of field f, 31 the leaf-area weight.
layout(std430, binding = 0) readonly buffer Values { float state_values[]; };
// Bit 0: the sunlit branch converged; bit 1: the shaded one.
layout(std430, binding = 1) readonly buffer Flags { uint state_flags[]; };
// owner_count + 1 unsigned 64-bit offsets, as two words each (low first);
// every offset is at most sample_count, so its high word is 0.
layout(std430, binding = 2) readonly buffer OwnerOffsets { uint owner_offset_words[]; };
layout(std430, binding = 3) readonly buffer FieldCodes { uint field_codes[]; };

struct TurbidStateRecord {
    double leaf_area;
    double mean;
    double sunlit_mean;
    double shaded_mean;
    double second_moment;
    double p_sun;
    uint support;
    uint converged;
};
layout(std430, binding = 4) writeonly buffer Records { TurbidStateRecord records[]; };

layout(push_constant) uniform TurbidStatePushConstants {
    uint sample_count;
    uint owner_count;
    uint field_count;
    uint reserved;
} pc;

const uint kWeightChannel = 31u;

#include "../linear_index.glsl"

float channel(uint c, uint i) { return state_values[c * pc.sample_count + i]; }

void main() {
    const uint index = linear_invocation_index();
    if (index >= pc.owner_count * pc.field_count) return;
    const uint owner = index / pc.field_count;
    const uint field = field_codes[index % pc.field_count];
    const uint begin = owner_offset_words[2u * owner];
    const uint end = owner_offset_words[2u * owner + 2u];

    precise double leaf_area = 0.0lf;
    for (uint i = begin; i < end; ++i) leaf_area += double(channel(kWeightChannel, i));
    uint converged = 0u;
    precise double p_sun = 0.0lf;
    for (uint i = begin; i < end; ++i) {
        if ((state_flags[i] & 3u) == 3u) ++converged;
        precise double share = double(channel(kWeightChannel, i)) / leaf_area;
        p_sun += share * double(channel(0u, i));
    }

    precise double mean = 0.0lf;
    precise double second_moment = 0.0lf;
    precise double sunlit_sum = 0.0lf;
    precise double shaded_sum = 0.0lf;
    for (uint i = begin; i < end; ++i) {
        precise double a = double(channel(kWeightChannel, i)) / leaf_area;
        precise double p = double(channel(0u, i));
        precise double s = double(channel(1u + field, i));
        precise double h = double(channel(16u + field, i));
        precise double q = 1.0lf - p;
        precise double ps = p * s;
        precise double qh = q * h;
        mean += a * (ps + qh);
        precise double pss = ps * s;
        precise double qhh = qh * h;
        second_moment += a * (pss + qhh);
        precise double ap = a * p;
        sunlit_sum += ap * s;
        precise double aq = a * q;
        shaded_sum += aq * h;
    }

    TurbidStateRecord r;
    r.leaf_area = leaf_area;
    r.mean = mean;
    r.sunlit_mean = p_sun > 0.0lf ? sunlit_sum / p_sun : sunlit_sum;
    precise double p_shade = 1.0lf - p_sun;
    r.shaded_mean = p_sun < 1.0lf ? shaded_sum / p_shade : shaded_sum;
    r.second_moment = second_moment;
    r.p_sun = p_sun;
    r.support = end - begin;
    r.converged = converged;
    records[index] = r;
}
