#version 460
// Device assembly of a turbid field, the port of the processor's octree
// assembly (common/turbid/turbid_field_assembly.cpp): per owner the samples
// are keyed by their full-depth cell path and sorted by (key, sample index),
// so every cell's samples form one run and the cells, visited in pre-order
// with their octants ascending, come out in the processor's order. A cell
// splits while it holds more samples than the leaf cap; its bins hold the
// leaf-area sums of the channel mixtures, formed in double. Only the
// produced cells are filled, every bin of them: the fill's grid is laid out
// by mode 4 for an indirect dispatch. Modes, one dispatch each unless noted:
//   1 key every sample: owner, cell path, orientation bin (one per sample);
//   2 one compare-exchange step of the bitonic sort of all samples by
//     (owner, key, sample index): each owner's run stays where it was and
//     is sorted in place, in log2 x log2 steps for the whole domain;
//   3 count each owner's cells (one per owner);
//   4 lay the owners' cells out back to back and size the fill (one
//     invocation);
//   5 write each owner's cells (one per owner);
//   6 fill the bins of the produced cells (32 invocations per cell, in rows of
//     at most 65,535 groups).

#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 128) in;

// The resident domain's samples, 24 words each: position at word 2, normal
// at word 5, leaf area at word 8.
layout(std430, binding = 0) readonly buffer Samples { uint sample_words[]; };
// 32 channels of sample_count floats: 0 p_sun, 1 + f sunlit, 16 + f shaded.
layout(std430, binding = 1) readonly buffer Values { float state_values[]; };
// owner_count + 1 unsigned 64-bit sample offsets (low word first).
layout(std430, binding = 2) readonly buffer OwnerOffsets { uint owner_offset_words[]; };
// Cells: path key (two words), parent, owner, depth, sample count.
layout(std430, binding = 3) buffer Cells { uint cell_words[]; };
// Per owner: minimum corner, first cell offset, maximum corner, end offset.
layout(std430, binding = 4) readonly buffer Bounds { uint bound_words[]; };
// 32 bins of 8 floats per cell: weight, mean source, direct, diffuse, mean
// source square, sample count (bits), 0, 0.
layout(std430, binding = 5) buffer Bins { float bin_values[]; };
layout(std430, binding = 6) buffer Keys { uint keys[]; };
layout(std430, binding = 7) buffer Payload { uint payload[]; };
// Per owner: first cell, reserved cells, produced cells, 0.
layout(std430, binding = 8) buffer OwnerRanges { uvec4 owner_ranges[]; };
// Error (1 depth, 2 capacity), keyed samples, scanned owners, filled bins,
// produced cells, then the fill's workgroup grid (x, y, z).
layout(std430, binding = 9) buffer Status { uint status[]; };
// Per sample: owner, orientation bin, 0.
layout(std430, binding = 10) buffer Work { uint work[]; };

layout(push_constant) uniform TurbidFieldAssemblePushConstants {
    uint mode;
    uint sample_count;
    uint owner_count;
    uint cell_capacity;
    uint channel_source;
    uint channel_direct;
    uint channel_diffuse;
    uint leaf_cap;
    uint reserved0;
    uint step;
    uint reserved1;
    uint reserved2;
} pc;

const uint kRoot = 0xFFFFFFFFu;
const uint kMaxDepth = 10u;
const uint kFlip = 0x80000000u;

#include "../linear_index.glsl"
#include "turbid_field_geometry.glsl"

uint owner_offset(uint o) { return owner_offset_words[2u * o]; }
float sample_float(uint s, uint word) { return uintBitsToFloat(sample_words[24u * s + word]); }
float channel(uint c, uint s) { return state_values[c * pc.sample_count + s]; }
float bound(uint o, uint word) { return uintBitsToFloat(bound_words[8u * o + word]); }

void fail(uint code) { atomicMax(status[0], code); }

void key_sample(uint s) {
    uint lo = 0u, hi = pc.owner_count;  // the owner whose range holds s
    while (hi - lo > 1u) {
        const uint mid = (lo + hi) / 2u;
        if (owner_offset(mid) <= s) lo = mid; else hi = mid;
    }
    const uvec3 q = uvec3(field_axis_code(sample_float(s, 2u), bound(lo, 0u), bound(lo, 4u)),
                          field_axis_code(sample_float(s, 3u), bound(lo, 1u), bound(lo, 5u)),
                          field_axis_code(sample_float(s, 4u), bound(lo, 2u), bound(lo, 6u)));
    keys[s] = field_full_key(q);
    payload[s] = s;
    work[3u * s] = lo;
    work[3u * s + 1u] = field_orientation_bin(sample_float(s, 5u), sample_float(s, 6u), sample_float(s, 7u));
    work[3u * s + 2u] = 0u;
    atomicAdd(status[1], 1u);
}

bool ordered(uint a, uint b) {
    const uint oa = work[3u * payload[a]], ob = work[3u * payload[b]];
    if (oa != ob) return oa < ob;
    return keys[a] < keys[b] || (keys[a] == keys[b] && payload[a] <= payload[b]);
}

// Pair t of one bitonic step over the samples, padded to a power of two
// with elements that sort last: a flip step compares mirrored places of a
// block of 2 * half, a half step places `half` apart.
void sort_step(uint t) {
    const bool flip = (pc.step & kFlip) != 0u;
    const uint half_size = pc.step & ~kFlip;
    const uint block = t / half_size, r = t % half_size;
    const uint i = block * 2u * half_size + r;
    const uint l = flip ? block * 2u * half_size + (2u * half_size - 1u - r) : i + half_size;
    if (l >= pc.sample_count) return;
    const uint a = i, b = l;
    if (ordered(a, b)) return;
    const uint k = keys[a], p = payload[a];
    keys[a] = keys[b];
    payload[a] = payload[b];
    keys[b] = k;
    payload[b] = p;
}

void write_cell(uint index, uint path, uint parent, uint o, uint depth, uint count) {
    cell_words[6u * index] = path;
    cell_words[6u * index + 1u] = 0u;
    cell_words[6u * index + 2u] = parent;
    cell_words[6u * index + 3u] = o;
    cell_words[6u * index + 4u] = depth;
    cell_words[6u * index + 5u] = count;
}

// The cells of owner o in pre-order from `first` (written when `emit`); their
// number, or kRoot when a cell at the deepest level holds more than the cap.
uint owner_cells(uint o, bool emit, uint first) {
    const uint b = owner_offset(o), e = owner_offset(o + 1u);
    if (emit) write_cell(first, 0u, kRoot, o, 0u, e - b);
    uint count = 1u;
    if (e - b <= pc.leaf_cap) return count;
    uint hi[kMaxDepth + 1u], next[kMaxDepth + 1u], cell[kMaxDepth + 1u];
    int top = 0;
    hi[0] = e;
    next[0] = b;
    cell[0] = first;
    while (top >= 0) {
        const uint d = uint(top);
        if (next[d] >= hi[d]) {
            --top;
            continue;
        }
        const uint at = next[d];
        const uint shift = 3u * (kMaxDepth - (d + 1u));
        const uint path = keys[at] >> shift;
        uint end = at + 1u;
        while (end < hi[d] && (keys[end] >> shift) == path) ++end;
        next[d] = end;
        const uint index = first + count;
        ++count;
        if (emit) write_cell(index, path, cell[d], o, d + 1u, end - at);
        if (end - at > pc.leaf_cap) {
            if (d + 1u >= kMaxDepth) return kRoot;
            top = int(d + 1u);
            hi[d + 1u] = end;
            next[d + 1u] = at;
            cell[d + 1u] = index;
        }
    }
    return count;
}

void count_cells(uint o) {
    const uint count = owner_cells(o, false, 0u);
    if (count == kRoot) {
        fail(1u);
        owner_ranges[o] = uvec4(0u);
        return;
    }
    owner_ranges[o] = uvec4(0u, count, count, 0u);
}

// Owners back to back: each owner's first cell is its host offset.
void lay_out() {
    if (status[0] != 0u) return;
    uint total = 0u;
    for (uint o = 0u; o < pc.owner_count; ++o) {
        const uint count = owner_ranges[o].z;
        if (count > pc.cell_capacity - min(total, pc.cell_capacity)) {
            fail(2u);
            return;
        }
        owner_ranges[o].x = total;
        total += count;
    }
    status[2] = pc.owner_count;
    status[4] = total;
    const uint groups = (total * 32u + 127u) / 128u;
    status[5] = min(groups, 65535u);
    status[6] = (groups + 65534u) / 65535u;
    status[7] = 1u;
}

void fill_bin(uint index) {
    const uint c = index / 32u, bin = index % 32u;
    if (c >= status[4]) return;
    const uint path = cell_words[6u * c];
    const uint o = cell_words[6u * c + 3u];
    const uint shift = 3u * (kMaxDepth - cell_words[6u * c + 4u]);
    // The cell's run among the owner's sorted samples.
    uint lo = owner_offset(o), hi = owner_offset(o + 1u);
    uint a = lo, z = hi;
    while (a < z) {
        const uint mid = (a + z) / 2u;
        if ((keys[mid] >> shift) < path) a = mid + 1u; else z = mid;
    }
    uint end = a;
    z = hi;
    while (end < z) {
        const uint mid = (end + z) / 2u;
        if ((keys[mid] >> shift) <= path) end = mid + 1u; else z = mid;
    }
    precise double weight = 0.0lf;
    precise double source = 0.0lf;
    precise double direct = 0.0lf;
    precise double diffuse = 0.0lf;
    precise double square = 0.0lf;
    uint samples = 0u;
    for (uint at = a; at < end; ++at) {
        const uint s = payload[at];
        if (work[3u * s + 1u] != bin) continue;
        precise double w = double(sample_float(s, 8u));
        precise double p = double(channel(0u, s));
        precise double q = 1.0lf - p;
        precise double ss = double(channel(1u + pc.channel_source, s));
        precise double hs = double(channel(16u + pc.channel_source, s));
        precise double sd = double(channel(1u + pc.channel_direct, s));
        precise double hd = double(channel(16u + pc.channel_direct, s));
        precise double sf = double(channel(1u + pc.channel_diffuse, s));
        precise double hf = double(channel(16u + pc.channel_diffuse, s));
        weight += w;
        source += w * (p * ss + q * hs);
        direct += w * (p * sd + q * hd);
        diffuse += w * (p * sf + q * hf);
        square += w * (p * ss * ss + q * hs * hs);
        ++samples;
    }
    atomicAdd(status[3], 1u);
    const uint at = (c * 32u + bin) * 8u;
    for (uint k = 0u; k < 8u; ++k) bin_values[at + k] = 0.0;
    if (!(weight > 0.0lf)) return;
    bin_values[at] = float(weight);
    precise double mean_source = source / weight;
    precise double mean_direct = direct / weight;
    precise double mean_diffuse = diffuse / weight;
    precise double mean_square = square / weight;
    bin_values[at + 1u] = float(mean_source);
    bin_values[at + 2u] = float(mean_direct);
    bin_values[at + 3u] = float(mean_diffuse);
    bin_values[at + 4u] = float(mean_square);
    bin_values[at + 5u] = uintBitsToFloat(samples);
}

void main() {
    const uint index = linear_invocation_index();
    switch (pc.mode) {
        case 1u:
            if (index < pc.sample_count) key_sample(index);
            break;
        case 2u:
            sort_step(index);
            break;
        case 3u:
            if (index < pc.owner_count) count_cells(index);
            break;
        case 4u:
            if (index == 0u) lay_out();
            break;
        case 5u:
            if (index < pc.owner_count && status[0] == 0u) owner_cells(index, true, owner_ranges[index].x);
            break;
        case 6u:
            if (status[0] == 0u) fill_bin(index);
            break;
    }
}
