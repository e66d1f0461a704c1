// The energy balance pass, in one of two modes that specialisation constant
// 0 selects. Arriving (0), the single band: the irradiance arriving at the
// front (and back) face of every primitive, estimated from cosine-distributed
// rays over each face's hemisphere. Longwave: the emission of the surfaces
// seen, else the sky; shortwave: the sky, the sky and sun once scattered by
// the surfaces seen, and the direct sun. Absorbed (1), the multiband
// shortwave: the radiation each face absorbs, from multiband path samples
// (multiband_path_sample.glsl); the partition shader always absorbs. One workgroup per primitive; its invocations
// take every 32nd sample and add their tallies in a fixed tree, so a
// repeated call gives the same bits. Long runs come in batches of primitives
// and of samples; a primitive's later sample batches add to its outputs. Primitives of turbid-medium boundaries
// receive nothing. Every band shares the rays of a sample.
#extension GL_EXT_ray_query : require

#include "pcg32.glsl"
#include "ray_geometry.glsl"
#include "primitive_sampling.glsl"

// Specialisation constant 0: bit 0 the absorbed mode, bit 1 the turbid walk
// (a scene with media; field forms only).
layout(constant_id = 0) const uint kPassMode = 0u;
#ifdef ENERGY_BALANCE_PARTITION
const uint kAbsorbedMode = 1u;  // the partition is captured by the multiband pass only
#else
const uint kAbsorbedMode = kPassMode & 1u;
#endif
const bool kTurbidWalk = (kPassMode & 2u) != 0u;

#define GROUP_SIZE 32
#define MAX_BANDS 32
layout(local_size_x = GROUP_SIZE) in;

struct Primitive {
    vec4 v0;
    vec4 v1;
    vec4 v2;
    vec4 normal;
    vec4 uv0;
    vec4 uv1;
    vec4 uv2;
    int material_selector;
    int has_uv;
    uint material_type;
    int spectral_offset;  // MaterialData word 2
    uint surface_model;
    float scene_min_z;
    float scene_max_z;
    uint closure_word;  // closure kind | energy policy << 8 | scene band count << 16
};

layout(set = 0, binding = 0) uniform accelerationStructureEXT scene;
layout(std430, binding = 1) readonly buffer Primitives { Primitive primitives[]; };
layout(std430, binding = 2) readonly buffer InstanceFirst { int instance_first_primitive[]; };
layout(std430, binding = 3) readonly buffer Temperatures { float temperatures[]; };
layout(std430, binding = 4) readonly buffer Emissivities { float emissivities[]; };
layout(std430, binding = 5) readonly buffer Albedos { float albedos[]; };
layout(std430, binding = 6) readonly buffer Sun { float sun_irradiance[]; };
layout(std430, binding = 7) readonly buffer Sky { float sky_radiance[]; };
layout(std430, binding = 8) buffer TopOut { float top_out[]; };
layout(std430, binding = 9) buffer BottomOut { float bottom_out[]; };
layout(std430, binding = 10) readonly buffer SkyTable { float sky_table[]; };
layout(std430, binding = 11) readonly buffer FrontReflectance { float front_reflectance[]; };
layout(std430, binding = 12) readonly buffer BackReflectance { float back_reflectance[]; };
layout(std430, binding = 13) readonly buffer Transmittance { float transmittance[]; };
layout(std430, binding = 14) buffer SunlitOut { float sunlit_out[]; };
layout(std430, binding = 15) readonly buffer MediumIndex { int medium_index[]; };
layout(std430, binding = 16) readonly buffer Media { uint media_words[]; };  // 101 words per medium
layout(std430, binding = 17) readonly buffer Spectral { float spectral[]; };
layout(std430, binding = 23) buffer DirectTopOut { float direct_top_out[]; };
layout(std430, binding = 24) buffer DirectBottomOut { float direct_bottom_out[]; };
// Entry instance_first_primitive[i] + k: the caller's index within instance i
// of the triangle its bottom level numbers k (the build's spatial order).
layout(std430, binding = 33) readonly buffer DevicePrimitiveOrder { int device_primitive_order[]; };
int caller_primitive(int instance, int device_primitive) {
    return device_primitive_order[instance_first_primitive[instance] + device_primitive];
}
#ifdef ENERGY_BALANCE_FIELDS
// The compiled optical property of each material (the primitive's material selector).
#include "optical_property.glsl"
layout(std430, binding = 19) readonly buffer OpticalProperties { GpuOpticalProperty optical[]; };
#endif
#ifdef ENERGY_BALANCE_PARTITION
layout(std430, binding = 25) buffer SelectedTopOut { float selected_top_out[]; };
layout(std430, binding = 26) buffer SelectedBottomOut { float selected_bottom_out[]; };
layout(std430, binding = 27) buffer SelectedDirectTopOut { float selected_direct_top_out[]; };
layout(std430, binding = 28) buffer SelectedDirectBottomOut { float selected_direct_bottom_out[]; };
#endif

layout(push_constant) uniform Push {
    uint n_primitives;
    uint n_samples;
    uint n_bands;
    uint band_type;  // 0 shortwave, 1 longwave
    uint two_sided;
    uint repetitions;
    uint magic;
    uint dispatch_width;
    float sun_x, sun_y, sun_z;
    float tile_x;
    float tile_y;
    float has_sun;
    float has_sky_table;
    float max_depth;
    uint n_media;
    uint wavelength_offset;
    uint band_offset;
    uint n_wavelengths;
    uint first_primitive;
    uint primitive_end;
    uint first_sample;
    uint sample_end;
    float scene_extent;
};

const float kStefanBoltzmann = 5.6703744e-8;

shared float partial[GROUP_SIZE];
shared uint group_fault;

// The global primitive a ray from `origin`, a point off a face (ray_offset), hits first, or -1.
int closest_primitive(vec3 origin, vec3 direction) {
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene, gl_RayFlagsOpaqueEXT, 0xFF, origin, kOffsetRayTMin, direction, kRayTMax);
    while (rayQueryProceedEXT(query)) {
    }
    if (rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionTriangleEXT) return -1;
    const int instance = rayQueryGetIntersectionInstanceCustomIndexEXT(query, true);
    return instance_first_primitive[instance] +
           caller_primitive(instance, rayQueryGetIntersectionPrimitiveIndexEXT(query, true));
}

// Whether anything lies along `direction` from `origin`, a point off a face.
bool occluded(vec3 origin, vec3 direction) {
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene, gl_RayFlagsOpaqueEXT | gl_RayFlagsTerminateOnFirstHitEXT, 0xFF, origin,
                          kOffsetRayTMin, direction, kRayTMax);
    while (rayQueryProceedEXT(query)) {
    }
    return rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionNoneEXT;
}

// The caller's tabulated sky: 16 zenith rows by 32 azimuth columns per band,
// bilinear, azimuth wrapping, 0 at and below the horizon, never negative.
float table_sky(vec3 d, uint band) {
    if (!(d.z > 0.0)) return 0.0;
    const float t = (2.0 / kPi) * acos(min(d.z, 1.0)) * 15.0;
    const int r = min(int(t), 14);
    const float f = t - float(r);
    float a = atan(d.x, -d.y);
    if (a < 0.0) a += 2.0 * kPi;
    a *= 32.0 / (2.0 * kPi);
    if (isnan(a)) return 0.0;
    const float a_floor = floor(a);
    const int j = int(a_floor) % 32;
    const int j_next = (j + 1) % 32;
    const float g = a - a_floor;
    const uint row = band * 512u + uint(r) * 32u;
    const uint row_up = row + 32u;
    const float lower = sky_table[row + j] + (sky_table[row + j_next] - sky_table[row + j]) * g;
    const float upper = sky_table[row_up + j] + (sky_table[row_up + j_next] - sky_table[row_up + j]) * g;
    const float radiance = lower + (upper - lower) * f;
    return radiance > 0.0 ? radiance : 0.0;
}

float sky_along(vec3 d, uint band) { return has_sky_table != 0.0 ? table_sky(d, band) : sky_radiance[band]; }

struct FaceTally {
    float arriving[MAX_BANDS];  // absorbed, in the absorbed mode
    float direct[MAX_BANDS];
#ifdef ENERGY_BALANCE_PARTITION
    float selected[MAX_BANDS];  // the absorption partition's shares of the two
    float selected_direct[MAX_BANDS];
#endif
};

#include "multiband_path_sample.glsl"

// Lambertian emission of primitive h; a temperature that does not emit
// (emitting_temperature) gives none.
#include "emitting_temperature.glsl"
float emitted_radiance(int h) {
    const float t = temperatures[h];
    if (!emitting_temperature(t)) return 0.0;
    return emissivities[h] * kStefanBoltzmann * t * t * t * t * kInvPi;
}

// Sky and sun once scattered by primitive h toward the ray; the surface sees
// the whole sky, and only its sun is tested for shadow.
float scattered_radiance(int h, uint band, vec3 sun) {
    const float a = albedos[band * n_primitives + uint(h)];
    if (!(a > 0.0)) return 0.0;
    float l = a * sky_radiance[band];
    if (has_sun == 0.0) return l;
    const Primitive g = primitives[h];
    const vec3 m = g.normal.xyz;
    const float c = dot(sun, m);
    if (!(abs(c) > 0.0)) return l;
    const vec3 middle = barycentric_point(g.v0.xyz, g.v1.xyz, g.v2.xyz, vec2(1.0 / 3.0));
    const vec3 origin = offset_ray_origin(middle, primitive_error(h), m, sun);
    if (!occluded(origin, sun)) l += a * kInvPi * sun_irradiance[band] * abs(c);
    return l;
}

// One sample of one face: the ray's radiance, then the direct sun.
void add_face_sample(vec3 p, float error, vec3 n, vec3 sun, float weight, float inv_samples, inout Pcg32 rng,
                     inout FaceTally face, inout float sunlit) {
    const vec3 origin = offset_ray_origin(p, error, n, n);
    const vec3 direction = sample_cosine_direction(n, rng);
    const int h = closest_primitive(origin, direction);
    const bool longwave = band_type == 1u;
    const float emitted = (longwave && h >= 0) ? emitted_radiance(h) : 0.0;
    for (uint b = 0u; b < n_bands; ++b) {
        float l;
        if (h < 0) {
            l = sky_along(direction, b);
        } else {
            l = longwave ? emitted : scattered_radiance(h, b, sun);
        }
        face.arriving[b] += l * weight;
    }
    if (has_sun == 0.0) return;
    const float c = dot(n, sun);
    if (!(c > 0.0) || occluded(origin, sun)) return;
    sunlit += inv_samples;
    if (longwave) return;
    for (uint b = 0u; b < n_bands; ++b) {
        const float direct = c * sun_irradiance[b] * inv_samples;
        face.arriving[b] += direct;
        face.direct[b] += direct;
    }
}

// The workgroup's sum of one value, in a fixed order; every invocation
// takes part and the first receives it.
float group_sum(float value) {
    const uint lid = gl_LocalInvocationID.x;
    partial[lid] = value;
    barrier();
    for (uint stride = GROUP_SIZE / 2; stride > 0u; stride >>= 1u) {
        if (lid < stride) partial[lid] += partial[lid + stride];
        barrier();
    }
    const float total = partial[0];
    barrier();
    return total;
}

// An output of this sample batch, added to the earlier batches' value.
void put(inout float slot, float value) { slot = first_sample == 0u ? value : slot + value; }

void main() {
    const uint i = first_primitive + gl_WorkGroupID.y * dispatch_width + gl_WorkGroupID.x;
    if (i >= primitive_end) return;  // uniform over the group
    const uint lid = gl_LocalInvocationID.x;
    const bool boundary = medium_index[i] >= 0;
    const Primitive g = primitives[i];
    const vec3 normal = g.normal.xyz;
    const vec3 sun = vec3(sun_x, sun_y, sun_z);
    const float weight = kPi / float(n_samples);
    const float inv_samples = 1.0 / float(n_samples);

    FaceTally front, back;
    for (uint b = 0u; b < MAX_BANDS; ++b) {
        front.arriving[b] = 0.0;
        front.direct[b] = 0.0;
        back.arriving[b] = 0.0;
        back.direct[b] = 0.0;
#ifdef ENERGY_BALANCE_PARTITION
        front.selected[b] = front.selected_direct[b] = back.selected[b] = back.selected_direct[b] = 0.0;
#endif
    }
    float sunlit = 0.0;
    uint fault = 0u;  // of a failed media look-up in the absorbed mode: the sample and the rest stop
    if (lid == 0u) group_fault = 0u;
    if (!boundary) {
        for (uint k = first_sample + lid; k < sample_end && fault == 0u; k += GROUP_SIZE) {
            Pcg32 rng = primitive_sample_stream(i, k);
            const vec3 w = primitive_sample_weights(rng);
            const vec3 p = barycentric_point(g.v0.xyz, g.v1.xyz, g.v2.xyz, w.yz);
            if (kAbsorbedMode != 0u) {
                const SurfacePoint at = SurfacePoint(p, w);
#ifdef ENERGY_BALANCE_PARTITION
                gather_partition_shares(i, at);
#endif
                add_absorbed_face_sample(i, at, normal, false, sun, weight, inv_samples, rng, front, sunlit, fault);
                if (two_sided != 0u && fault == 0u)
                    add_absorbed_face_sample(i, at, -normal, true, sun, weight, inv_samples, rng, back, sunlit, fault);
                continue;
            }
            const float error = primitive_error(int(i));
            add_face_sample(p, error, normal, sun, weight, inv_samples, rng, front, sunlit);
            if (two_sided != 0u) add_face_sample(p, error, -normal, sun, weight, inv_samples, rng, back, sunlit);
        }
    }

    for (uint b = 0u; b < n_bands; ++b) {
        const uint at = b * n_primitives + i;
        const float top = group_sum(front.arriving[b]);
        const float direct_top = group_sum(front.direct[b]);
        if (lid == 0u) {
            put(top_out[at], top);
            put(direct_top_out[at], direct_top);
        }
#ifdef ENERGY_BALANCE_PARTITION
        const float selected_top = group_sum(front.selected[b]);
        const float selected_direct_top = group_sum(front.selected_direct[b]);
        if (lid == 0u) {
            put(selected_top_out[at], selected_top);
            put(selected_direct_top_out[at], selected_direct_top);
        }
#endif
        if (two_sided == 0u) continue;
        const float bottom = group_sum(back.arriving[b]);
        const float direct_bottom = group_sum(back.direct[b]);
        if (lid == 0u) {
            put(bottom_out[at], bottom);
            put(direct_bottom_out[at], direct_bottom);
        }
#ifdef ENERGY_BALANCE_PARTITION
        const float selected_bottom = group_sum(back.selected[b]);
        const float selected_direct_bottom = group_sum(back.selected_direct[b]);
        if (lid == 0u) {
            put(selected_bottom_out[at], selected_bottom);
            put(selected_direct_bottom_out[at], selected_direct_bottom);
        }
#endif
    }
    barrier();
    if (fault != 0u) atomicOr(group_fault, fault);
    const float lit = group_sum(sunlit);
    // A fault word (below 2^24) reaches the host as the negated sunlit
    // fraction; the faults of every sample batch are kept.
    if (lid == 0u) {
        const float before = first_sample == 0u ? 0.0 : sunlit_out[i];
        const uint faults = group_fault | (before < 0.0 ? uint(-before) : 0u);
        sunlit_out[i] = faults != 0u ? -float(faults) : before + lit;
    }
}
