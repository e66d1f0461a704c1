#version 460
// The thermal or SIF source spectra of an assembled turbid field, the port of
// the processor's (common/turbid/turbid_spectral_source.cpp): per cell,
// orientation bin and band the leaf-area mean of the samples' front and back
// emission, every sample counted in its deepest cell and each ancestor. The
// sums are formed in double in the processor's order, sample after sample of
// the owner, from the same operations: the SIF means equal the processor's;
// the thermal ones differ only where Planck's exp (a series of our own here,
// exact to a few double units) tips a float rounding. Modes:
//   0 place every sample: its deepest cell and its orientation bin (one per
//     sample);
//   1 sum one (owner, bin, band): the owner's samples in order, each of the
//     bin added to its cell and the cell's ancestors (the weights by band 0);
//   2 write every (cell, bin, band) mean as a float, 0 where no leaf area.

#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

// The resident domain's samples, 24 words each: position at word 2, normal
// at word 5, leaf area at word 8.
layout(std430, binding = 0) readonly buffer Samples { uint sample_words[]; };
// 32 channels of sample_count floats: 0 p_sun, 1 + f sunlit, 16 + f shaded.
layout(std430, binding = 1) readonly buffer Values { float state_values[]; };
// SIF: the absorbed spectra of the sunlit leaves (top, then bottom, each
// sample_count x excitation bands) and of the shaded leaves.
layout(std430, binding = 2) readonly buffer Sunlit { float sunlit_absorbed[]; };
layout(std430, binding = 3) readonly buffer Shaded { float shaded_absorbed[]; };
// owner_count + 1 unsigned 64-bit sample offsets (low word first).
layout(std430, binding = 4) readonly buffer OwnerOffsets { uint owner_offset_words[]; };
layout(std430, binding = 5) readonly buffer Cells { uint cell_words[]; };
layout(std430, binding = 6) readonly buffer Bounds { uint bound_words[]; };
layout(std430, binding = 7) readonly buffer Bins { float bin_values[]; };
layout(std430, binding = 8) readonly buffer Bands { float bands[]; };
// Thermal: the emissivity per band. SIF: the first [emission][excitation] matrix.
layout(std430, binding = 9) readonly buffer First { float first[]; };
// SIF: the second matrix.
layout(std430, binding = 10) readonly buffer Second { float second[]; };
// Per cell, bin and band.
layout(std430, binding = 11) writeonly buffer Front { float front[]; };
layout(std430, binding = 12) writeonly buffer Back { float back[]; };
// Per sample: deepest cell x 32 + orientation bin.
layout(std430, binding = 13) buffer Places { uint places[]; };
// Zeros at first: the leaf area per (cell, bin), the front and the back sums
// per (cell, bin, band).
layout(std430, binding = 14) buffer Weights { double weights[]; };
layout(std430, binding = 15) buffer FrontSums { double front_sums[]; };
layout(std430, binding = 16) buffer BackSums { double back_sums[]; };

layout(push_constant) uniform TurbidObservationSourcePushConstants {
    uint mode;
    uint kind;
    uint sample_count;
    uint cell_count;
    uint band_count;
    uint excitation_count;
    uint owner_count;
    float static_yield_override;
} pc;

const uint kRoot = 0xFFFFFFFFu;
const uint kThermal = 1u;
const uint kTemperature = 6u;
const uint kPhiF = 10u;

#define FIELD_CELL(i, w) cell_words[6u * (i) + (w)]
#define FIELD_BOUND(o, w) bound_words[8u * (o) + (w)]
#define FIELD_BIN(i, f) bin_values[256u * (i) + (f)]

#include "../linear_index.glsl"
#include "../planck.glsl"
#include "turbid_field_geometry.glsl"
#include "turbid_field_descent.glsl"

uint owner_offset(uint o) { return owner_offset_words[2u * o]; }
float sample_float(uint s, uint word) { return uintBitsToFloat(sample_words[24u * s + word]); }
float sunlit_value(uint field, uint s) { return state_values[(1u + field) * pc.sample_count + s]; }
float shaded_value(uint field, uint s) { return state_values[(16u + field) * pc.sample_count + s]; }

void place(uint s) {
    uint lo = 0u, hi = pc.owner_count;  // the owner whose range holds s
    while (hi - lo > 1u) {
        const uint mid = (lo + hi) / 2u;
        if (owner_offset(mid) <= s) lo = mid; else hi = mid;
    }
    const vec3 p = vec3(sample_float(s, 2u), sample_float(s, 3u), sample_float(s, 4u));
    places[s] = field_deepest_cell(lo, p) * 32u +
                field_orientation_bin(sample_float(s, 5u), sample_float(s, 6u), sample_float(s, 7u));
}

// Front and back emission of sample s in band b, its leaf area w included.
dvec2 emission(uint s, uint b, double w) {
    precise double p = double(state_values[s]);
    if (pc.kind == kThermal) {
        precise double mixed = p * planck_spectral_radiance(bands[b], sunlit_value(kTemperature, s)) +
                               (1.0lf - p) * planck_spectral_radiance(bands[b], shaded_value(kTemperature, s));
        precise double e = w * double(first[b]) * mixed;
        return dvec2(e, e);
    }
    const bool own = pc.static_yield_override == -1.0;
    precise double ys = double(own ? sunlit_value(kPhiF, s) : pc.static_yield_override);
    precise double yh = double(own ? shaded_value(kPhiF, s) : pc.static_yield_override);
    const uint nx = pc.excitation_count, spectra = pc.sample_count * nx;
    precise double f = 0.0lf;
    precise double k = 0.0lf;
    for (uint j = 0u; j < nx; ++j) {
        const uint at = s * nx + j;
        precise double top = ys * p * double(sunlit_absorbed[at]) + yh * (1.0lf - p) * double(shaded_absorbed[at]);
        precise double bottom = ys * p * double(sunlit_absorbed[spectra + at]) +
                                yh * (1.0lf - p) * double(shaded_absorbed[spectra + at]);
        const double m1 = double(first[b * nx + j]), m2 = double(second[b * nx + j]);
        f += top * m2 + bottom * m1;
        k += top * m1 + bottom * m2;
    }
    precise dvec2 e = dvec2(w * f, w * k);
    return e;
}

void sum(uint t) {
    const uint nb = pc.band_count;
    const uint b = t % nb, bin = (t / nb) % 32u, o = t / (nb * 32u);
    for (uint s = owner_offset(o), end = owner_offset(o + 1u); s < end; ++s) {
        const uint placed = places[s];
        if ((placed & 31u) != bin) continue;
        precise double w = double(sample_float(s, 8u));
        const dvec2 e = emission(s, b, w);
        for (uint cell = placed >> 5; cell != kRoot; cell = FIELD_CELL(cell, 2u)) {
            const uint row = cell * 32u + bin;
            if (b == 0u) weights[row] += w;
            front_sums[row * nb + b] += e.x;
            back_sums[row * nb + b] += e.y;
        }
    }
}

void write_mean(uint t) {
    precise double weight = weights[t / pc.band_count];
    if (!(weight > 0.0lf)) {
        front[t] = 0.0;
        back[t] = 0.0;
        return;
    }
    precise double f = front_sums[t] / weight;
    precise double k = back_sums[t] / weight;
    front[t] = float(f);
    back[t] = float(k);
}

void main() {
    const uint t = linear_invocation_index();
    if (pc.mode == 0u) {
        if (t < pc.sample_count) place(t);
    } else if (pc.mode == 1u) {
        if (t < pc.owner_count * 32u * pc.band_count) sum(t);
    } else if (t < pc.cell_count * 32u * pc.band_count) {
        write_mean(t);
    }
}
