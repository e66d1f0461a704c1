#version 460
// The radiation state of a resident turbid domain on the device, three
// phases of one dispatch each:
//   0 spreads the owners' transport over the domain's samples (the port of
//     expand_turbid_radiation_owners): the per-sample tables the leaf
//     radiative transfer reads;
//   1 turns the transport's five outputs into the state's planes, its
//     convergence word and both spectra (the port of
//     assemble_turbid_radiation_state), one invocation per sample;
//   2 summarises each (owner, band) (the port of
//     aggregate_turbid_radiation_groups), one invocation per pair.
// Sums run in double in the processor's order and round once to float, as
// the processor stores them, so the results equal its own bit for bit.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 128) in;

#include "linear_index.glsl"

// The domain's accepted samples, 24 words each: position at word 2, normal
// at word 5, leaf area at word 8.
layout(std430, binding = 0) readonly buffer Samples { uint sample_words[]; };
// owner_count + 1 unsigned 64-bit sample offsets (low word first).
layout(std430, binding = 1) readonly buffer OwnerOffsets { uint owner_offset_words[]; };
// The transport's outputs, band-major (band b of sample k at b * n + k).
layout(std430, binding = 2) readonly buffer AbsorbedTop { float absorbed_top[]; };
layout(std430, binding = 3) readonly buffer AbsorbedBottom { float absorbed_bottom[]; };
layout(std430, binding = 4) readonly buffer DirectTop { float direct_top[]; };
layout(std430, binding = 5) readonly buffer DirectBottom { float direct_bottom[]; };
layout(std430, binding = 6) readonly buffer Sunlit { float sunlit_probability[]; };
layout(std430, binding = 10) readonly buffer Wavelengths { float wavelengths[]; };
// 32 planes of n floats: 0 p_sun, 1 + f sunlit, 16 + f shaded, 31 leaf area.
layout(std430, binding = 11) buffer State { float state_values[]; };
// Bit 0 sunlit converged, bit 1 shaded converged.
layout(std430, binding = 12) buffer Convergence { uint convergence[]; };
// Three values per sample and band: the sunlit leaf's total, top, bottom;
// the shaded leaf's the same.
layout(std430, binding = 13) buffer DirectSpectrum { float sunlit_spectrum[]; };
layout(std430, binding = 14) buffer DiffuseSpectrum { float shaded_spectrum[]; };
// Seven words per (owner, band): leaf area, p_sun, direct, diffuse,
// expected, support, 0.
layout(std430, binding = 15) buffer Groups { uint group_words[]; };
layout(std430, binding = 16) readonly buffer OwnerMedia { int owner_media[]; };
layout(std430, binding = 17) readonly buffer OwnerInstances { int owner_instances[]; };
// owner_count + 1 offsets of each owner's list in the two below, then
// owner_count + 1 offsets of each owner's samples' entries in all samples'.
layout(std430, binding = 18) readonly buffer OwnerActiveOffsets { int owner_active_offsets[]; };
layout(std430, binding = 19) readonly buffer OwnerActiveMedia { int owner_active_media[]; };
layout(std430, binding = 20) readonly buffer OwnerActiveInstances { int owner_active_instances[]; };
layout(std430, binding = 21) writeonly buffer SamplePositions { vec4 sample_positions[]; };
layout(std430, binding = 22) writeonly buffer SampleNormals { vec4 sample_normals[]; };
layout(std430, binding = 23) writeonly buffer SampleMedia { int sample_media[]; };
layout(std430, binding = 24) writeonly buffer SampleInstances { int sample_instances[]; };
layout(std430, binding = 25) writeonly buffer ActiveOffsets { int active_offsets[]; };
layout(std430, binding = 26) writeonly buffer ActiveMedia { int active_media[]; };
layout(std430, binding = 27) writeonly buffer ActiveInstances { int active_instances[]; };
// [owner][band]
layout(std430, binding = 28) readonly buffer DriverFraction { float driver_fraction[]; };

layout(push_constant) uniform TurbidRadiationAssemblePushConstants {
    uint n_samples;
    uint n_owners;
    uint n_bands;
    uint phase;
};

const uint kSampleWords = 24u;
const uint kSunlitPlane = 1u, kShadedPlane = 16u, kWeightPlane = 31u;
const uint kAbsorbedSwTop = 0u, kAbsorbedSwBottom = 1u, kAbsorbedSwDirect = 2u, kApar = 3u, kAparTotal = 14u;

#include "turbid_sample_owner.glsl"

uint owner_of(uint k) { return owner_of_sample(k, n_owners); }

float sample_word(uint k, uint w) { return uintBitsToFloat(sample_words[k * kSampleWords + w]); }

void unpack_sample(uint k) {
    const uint j = owner_of(k);
    const uint first = uint(owner_active_offsets[j]), count = uint(owner_active_offsets[j + 1u]) - first;
    const uint base = uint(owner_active_offsets[n_owners + 1u + j]) + (k - owner_offset(j)) * count;
    sample_positions[k] = vec4(sample_word(k, 2u), sample_word(k, 3u), sample_word(k, 4u), 0.0);
    sample_normals[k] = vec4(sample_word(k, 5u), sample_word(k, 6u), sample_word(k, 7u), 0.0);
    sample_media[k] = owner_media[j];
    sample_instances[k] = owner_instances[j];
    for (uint i = 0u; i < count; ++i) {
        active_media[base + i] = owner_active_media[first + i];
        active_instances[base + i] = owner_active_instances[first + i];
    }
    if (k == 0u) active_offsets[0] = 0;
    active_offsets[k + 1u] = int(base + count);
}

bool in_par_band(float wavelength) { return wavelength >= 400.0 && wavelength <= 700.0; }

// Micromoles of photons per joule (h c N_A = 0.119626565638697 J m mol-1).
double par_photons_per_joule(float wavelength) {
    precise double q = double(wavelength) * 1e-9lf / 0.119626565638697lf * 1e6lf;
    return q;
}

// fmax(x, 0): NaN gives 0.
double at_least_zero(double x) { return x > 0.0lf ? x : 0.0lf; }

void set_plane(uint plane, uint k, double value) { state_values[plane * n_samples + k] = float(value); }

void assemble_sample(uint k) {
    const uint j = owner_of(k);
    const float raw = sunlit_probability[k];
    // Below 0 gives 0, above 1 gives 1, NaN stays NaN.
    const float t = raw < 0.0 ? 0.0 : (raw > 1.0 ? 1.0 : raw);
    precise double sunlit_top = 0.0lf, sunlit_bottom = 0.0lf, sunlit_par = 0.0lf, sunlit_par_total = 0.0lf;
    precise double shaded_top = 0.0lf, shaded_bottom = 0.0lf, shaded_par = 0.0lf, shaded_par_total = 0.0lf;
    for (uint b = 0u; b < n_bands; ++b) {
        const uint at = b * n_samples + k;
        const double top = double(absorbed_top[at]), bottom = double(absorbed_bottom[at]);
        const double dtop = double(direct_top[at]), dbottom = double(direct_bottom[at]);
        // The diffuse remainder of each face once the direct part a sunlit
        // leaf gets is taken out; a NaN total stays NaN.
        precise double p_rest = top - double(t) * dtop;
        precise double s_rest = bottom - double(t) * dbottom;
        const double p = isnan(top) ? top : at_least_zero(p_rest);
        const double s = isnan(bottom) ? bottom : at_least_zero(s_rest);
        precise double sunlit_total = dtop + p + dbottom + s;
        precise double shaded_total = p + s;
        precise double lit_top = dtop + p;
        precise double lit_bottom = dbottom + s;
        const uint e = 3u * (k * n_bands + b);
        sunlit_spectrum[e] = float(sunlit_total);
        sunlit_spectrum[e + 1u] = float(lit_top);
        sunlit_spectrum[e + 2u] = float(lit_bottom);
        shaded_spectrum[e] = float(shaded_total);
        shaded_spectrum[e + 1u] = float(p);
        shaded_spectrum[e + 2u] = float(s);
        sunlit_top += lit_top;
        sunlit_bottom += lit_bottom;
        shaded_top += p;
        shaded_bottom += s;
        if (!in_par_band(wavelengths[b])) continue;
        const double q = par_photons_per_joule(wavelengths[b]), f = double(driver_fraction[j * n_bands + b]);
        sunlit_par_total += sunlit_total * q;
        sunlit_par += sunlit_total * q * f;
        shaded_par_total += shaded_total * q;
        shaded_par += shaded_total * q * f;
    }
    state_values[k] = t;
    precise double sunlit_direct = sunlit_top + sunlit_bottom;
    precise double shaded_direct = shaded_top + shaded_bottom;
    set_plane(kSunlitPlane + kAbsorbedSwTop, k, sunlit_top);
    set_plane(kSunlitPlane + kAbsorbedSwBottom, k, sunlit_bottom);
    set_plane(kSunlitPlane + kAbsorbedSwDirect, k, sunlit_direct);
    set_plane(kSunlitPlane + kApar, k, sunlit_par);
    set_plane(kSunlitPlane + kAparTotal, k, sunlit_par_total);
    set_plane(kShadedPlane + kAbsorbedSwTop, k, shaded_top);
    set_plane(kShadedPlane + kAbsorbedSwBottom, k, shaded_bottom);
    set_plane(kShadedPlane + kAbsorbedSwDirect, k, shaded_direct);
    set_plane(kShadedPlane + kApar, k, shaded_par);
    set_plane(kShadedPlane + kAparTotal, k, shaded_par_total);
    state_values[kWeightPlane * n_samples + k] = sample_word(k, 8u);
    convergence[k] = 3u;  // a radiation state is converged in both branches
}

void summarise_group(uint item) {
    const uint j = item / n_bands, b = item % n_bands;
    const uint begin = owner_offset(j), end = owner_offset(j + 1u);
    precise double leaf_area = 0.0lf, p_sun = 0.0lf, direct = 0.0lf, diffuse = 0.0lf, expected = 0.0lf;
    for (uint k = begin; k < end; ++k) leaf_area += double(sample_word(k, 8u));
    for (uint k = begin; k < end; ++k) {
        precise double w = double(sample_word(k, 8u)) / leaf_area;
        const float p = state_values[k];
        const uint e = 3u * (k * n_bands + b);
        const float sunlit = sunlit_spectrum[e];
        const double shaded = double(shaded_spectrum[e]);
        precise float lit = sunlit * p;
        p_sun += w * double(p);
        direct += w * double(sunlit);
        diffuse += w * shaded;
        expected += w * ((1.0lf - double(p)) * shaded + double(lit));
    }
    const uint at = 7u * item;
    group_words[at] = floatBitsToUint(float(leaf_area));
    group_words[at + 1u] = floatBitsToUint(float(p_sun));
    group_words[at + 2u] = floatBitsToUint(float(direct));
    group_words[at + 3u] = floatBitsToUint(float(diffuse));
    group_words[at + 4u] = floatBitsToUint(float(expected));
    group_words[at + 5u] = end - begin;
    group_words[at + 6u] = 0u;
}

void main() {
    const uint i = linear_invocation_index();
    if (phase == 0u) {
        if (i < n_samples) unpack_sample(i);
    } else if (phase == 1u) {
        if (i < n_samples) assemble_sample(i);
    } else if (i < n_owners * n_bands) {
        summarise_group(i);
    }
}
