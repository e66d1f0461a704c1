// The LiDAR pulse tracer of the host, rule for rule: surface echoes, and with
// LIDAR_GENERAL the turbid media along every beam sample (the media around a
// pulse's origin found by the shared boundary query of turbid_walk.glsl, the
// active set and extinctions of turbid_media.glsl; the beam's own walk, which
// neither wraps nor samples, stays here as on the host). The constant
// shaders read each material's direct parameters; the general one evaluates
// the material's fields (constants, textures, process state) at the hit
// through surface_fields.glsl, as the host's closures do. Included
// by the three LiDAR shaders, which define LIDAR_GENERAL (0 or 1) first, and
// LIDAR_DIRECT_MODE (0 or 1) where not general; the general shader takes the
// mode from the push constants.
//
// One invocation per work item: a beam sample of a pulse (item = pulse x
// samples + sample) in waveform mode, a pulse in direct mode; a dispatch
// covers the items from first_item on. Waveform bins
// are [pulse][bin][wavelength]; echoes add into them atomically. In waveform
// mode the general shader reports a transport fault (the host's fault word)
// in the direct counter, which that mode has no other use for.
#extension GL_EXT_ray_query : require
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

#include "linear_index.glsl"
#include "table_entry.glsl"

struct MeshInfo {
    uint first_vertex;
    uint first_normal;  // 0xFFFFFFFF: the mesh has no normals
    uint first_triangle;
    uint material_id;
};

struct InstanceInfo {
    vec4 rows[3];  // object normals to world: row k gives component k
    uint mesh_id;
    uint mirrored;  // 1 where the transform mirrors
    uint reserved1, reserved2;
};

struct MaterialInfo {
    int type;
    int spectral_offset;
    int compiled_class;
    int word3;  // constant shaders: the energy policy; general: the compiled optical property
    float params[8];
    uint surface_model_id;
    uint reserved0, reserved1, reserved2;
};

struct DirectHit {
    float x, y, z;
    float intensity;
    float pulse_index;
    float range;
};

layout(set = 0, binding = 0) uniform accelerationStructureEXT scene;
layout(std430, set = 0, binding = 1) readonly buffer Positions { vec4 positions[]; };
layout(std430, set = 0, binding = 2) readonly buffer Normals { vec4 normals[]; };
layout(std430, set = 0, binding = 3) readonly buffer Triangles { uvec4 triangles[]; };
layout(std430, set = 0, binding = 4) readonly buffer Meshes { MeshInfo meshes[]; };
layout(std430, set = 0, binding = 5) readonly buffer Instances { InstanceInfo instances[]; };
#include "caller_primitive.glsl"
layout(std430, set = 0, binding = 6) readonly buffer Materials { MaterialInfo materials[]; };
layout(std430, set = 0, binding = 7) readonly buffer Spectral { float spectral[]; };
layout(std430, set = 0, binding = 8) readonly buffer Origins { vec4 origins[]; };
layout(std430, set = 0, binding = 9) readonly buffer Directions { vec4 directions[]; };
layout(std430, set = 0, binding = 10) readonly buffer FootprintOffsets { vec2 footprint_offsets[]; };
layout(std430, set = 0, binding = 11) readonly buffer FootprintWeights { float footprint_weights[]; };
layout(std430, set = 0, binding = 12) buffer Waveform { uint waveform[]; };
layout(std430, set = 0, binding = 13) writeonly buffer DirectHits { DirectHit direct_hits[]; };
layout(std430, set = 0, binding = 14) buffer DirectCounter { int direct_counter; };

#if LIDAR_GENERAL
#include "optical_property.glsl"

layout(std430, set = 0, binding = 15) readonly buffer Media { uint media_words[]; };
layout(std430, set = 0, binding = 16) readonly buffer MaterialMedia { int material_media[]; };
layout(std430, set = 0, binding = 18) readonly buffer OpticalProperties { GpuOpticalProperty optical_properties[]; };
#endif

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
    int spectral_length;  // the band wavelengths follow the spectral table
    uint first_item;      // long runs are submitted in batches of items: [first_item, item_end)
    uint item_end;
    int num_material_media;  // entries of the material-to-medium map, 0 without one
    float scene_extent;
} pc;

int spectral_table_size() { return pc.spectral_length; }
// NaN outside the table, which no closure accepts.
float spectral_value(int index) {
    return table_has_entry(index, pc.spectral_length) ? spectral[index] : uintBitsToFloat(0x7FC00000u);
}

#include "ray_geometry.glsl"
#include "registered_surfaces.glsl"

#if LIDAR_GENERAL
layout(std430, set = 0, binding = 19) readonly buffer Texcoords { vec4 texcoords[]; };
layout(std430, set = 0, binding = 26) readonly buffer InstancePrimitiveOffsets { uint instance_primitive_offsets[]; };
#define FIELD_DESCRIPTOR_BINDING 17
#define FIELD_TEXTURE_BINDING 20
#define FIELD_TEXEL_BINDING 21
#define FIELD_WAVELENGTH_BINDING 22
#define STATE_ENTRY_BINDING 23
#define STATE_VALUE_BINDING 24
#define STATE_SLOT_BINDING 25
#include "surface_fields.glsl"
#endif

const float kMinIncidenceCosine = 1e-6;
const int kRegisteredSurface = 14;
const int kEnergyRescale = 1;

struct SurfaceHit {
    bool hit;
    float t;
    vec3 normal;  // shading normal on the side of the geometric one that faces the ray
    bool back_face;
    int material;
    int instance;
    vec3 position;          // from the triangle's corners
    float position_error;   // its rounding bound along the geometric normal
    vec3 geometric_normal;  // facing the ray
    int primitive;          // within its mesh
    vec2 barycentrics;      // of the second and third corner
};

// The hit of a ray from `start` along `direction` at distance t from it,
// reported from `start` + e along it (0 for a hit behind that point).
SurfaceHit surface_hit_at(vec3 start, float e, vec3 direction, float t, int instance, int device_primitive,
                          vec2 barycentrics, bool front_face, mat4x3 object_to_world) {
    SurfaceHit h;
    h.hit = true;
    h.t = max(t - e, 0.0);
    // Facing in world space: a mirroring instance turns the winding over.
    const bool mirrored = determinant(mat3(object_to_world)) < 0.0;
    h.back_face = front_face == mirrored;
    h.instance = instance;
    const InstanceInfo inst = instances[h.instance];
    const MeshInfo mesh = meshes[inst.mesh_id];
    h.material = int(mesh.material_id);
    h.primitive = caller_primitive(h.instance, device_primitive);
    h.barycentrics = barycentrics;
    const uvec4 tri = triangles[mesh.first_triangle + uint(h.primitive)];
    const vec3 v0 = positions[mesh.first_vertex + tri.x].xyz, v1 = positions[mesh.first_vertex + tri.y].xyz,
               v2 = positions[mesh.first_vertex + tri.z].xyz;
    const vec3 p0 = transform_point(object_to_world, v0), p1 = transform_point(object_to_world, v1),
               p2 = transform_point(object_to_world, v2);
    const HitPoint point = surface_hit_point(start, direction, t, p0, p1, p2, h.barycentrics,
                                             triangle_magnitude(object_to_world, v0, v1, v2));
    h.position = point.position;
    vec3 ng = cross(p1 - p0, p2 - p0);
    ng = length(ng) > 0.0 ? normalize(ng) : vec3(0.0, 0.0, 1.0);
    if (dot(direction, ng) > 0.0) ng = -ng;
    h.normal = ng;
    h.geometric_normal = ng;
    h.position_error = surface_error(point.magnitude, ng);
    if (mesh.first_normal != 0xFFFFFFFFu) {
        const vec2 uv = h.barycentrics;
        const vec3 n = (1.0 - uv.x - uv.y) * normals[mesh.first_normal + tri.x].xyz +
                       uv.x * normals[mesh.first_normal + tri.y].xyz + uv.y * normals[mesh.first_normal + tri.z].xyz;
        const vec3 world = vec3(dot(inst.rows[0].xyz, n), dot(inst.rows[1].xyz, n), dot(inst.rows[2].xyz, n));
        if (length(world) > 0.0) h.normal = normalize(world);
        if (dot(h.normal, ng) < 0.0) h.normal = -h.normal;
    }
    return h;
}

SurfaceHit no_surface_hit(vec3 origin) {
    return SurfaceHit(false, kRayTMax, vec3(0.0, 0.0, 1.0), false, -1, -1, origin, 0.0, vec3(0.0, 0.0, 1.0), -1,
                      vec2(0.0));
}

// The closest hit from `origin` (t_min: kRayTMin from the sensor,
// kOffsetRayTMin from a point off a surface).
SurfaceHit trace_surface(vec3 origin, vec3 direction, float t_min) {
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene, gl_RayFlagsOpaqueEXT, 0xFF, origin, t_min, direction, kRayTMax);
    while (rayQueryProceedEXT(query)) {
    }
    if (rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionTriangleEXT)
        return no_surface_hit(origin);
    return surface_hit_at(origin, 0.0, direction, rayQueryGetIntersectionTEXT(query, true),
                          rayQueryGetIntersectionInstanceCustomIndexEXT(query, true),
                          rayQueryGetIntersectionPrimitiveIndexEXT(query, true),
                          rayQueryGetIntersectionBarycentricsEXT(query, true),
                          rayQueryGetIntersectionFrontFaceEXT(query, true),
                          rayQueryGetIntersectionObjectToWorldEXT(query, true));
}

// The closure kind of a registered surface model, -1 for none.
int closure_kind(uint model) { return registered_surface_model(model) ? model_closure_kind(model) : -1; }

// The band's wavelength in nm, 0 where the scene has none. Binding 7 covers
// exactly the table and the wavelengths (its section of the grown table
// Buffer), so its length ends the list.
float band_wavelength(int band) {
    return table_has_entry(band, spectral.length() - pc.spectral_length) ? spectral[pc.spectral_length + band] : 0.0;
}

// The closure of a registered-surface material at a shading point: the
// general shader evaluates its fields there, the constant ones read its
// direct parameters in the band.
#if LIDAR_GENERAL
Closure material_closure(MaterialInfo m, FieldContext c) {
    if (m.type != kRegisteredSurface || !table_has_entry(m.word3, optical_properties.length()))
        return invalid_closure();
    return field_optical_closure(optical_properties[m.word3], c);
}

// The shading point of a hit in a band, without a ray footprint.
FieldContext hit_context(SurfaceHit h, int band) {
    FieldContext c = field_context_at(h.position, band, band_wavelength(band));
    const InstanceInfo inst = instances[h.instance];
    const MeshInfo mesh = meshes[inst.mesh_id];
    const uvec4 tri = triangles[mesh.first_triangle + uint(h.primitive)];
    const vec4 t0 = texcoords[mesh.first_vertex + tri.x];
    if (t0.z > 0.0) {
        const vec4 t1 = texcoords[mesh.first_vertex + tri.y], t2 = texcoords[mesh.first_vertex + tri.z];
        const float u = h.barycentrics.x, v = h.barycentrics.y, w = 1.0 - u - v;
        c.uv = vec2(w * t0.x + u * t1.x + v * t2.x, w * t0.y + u * t1.y + v * t2.y);
        c.has_uv = true;
    }
    c.primitive_id = h.primitive;
    c.global_primitive_id = int(instance_primitive_offsets[h.instance]) + h.primitive;
    c.is_back_face = h.back_face;
    return c;
}

// A shading point without position, element or material, as leaf optics see it.
FieldContext leaf_context(int band, bool back_face) {
    FieldContext c = field_context_at(vec3(0.0), band, band_wavelength(band));
    c.is_back_face = back_face;
    return c;
}
#else
struct ShadingPoint {
    int band;
    bool is_back_face;
};

Closure material_closure(MaterialInfo m, ShadingPoint c) {
    if (m.type != kRegisteredSurface) return invalid_closure();
    const uint model = m.surface_model_id;
    // The constant shaders' word 3 is the energy policy.
    return constant_closure(model, closure_kind(model), m.word3, m.spectral_offset, pc.num_bands, c.band,
                            c.is_back_face);
}

ShadingPoint hit_context(SurfaceHit h, int band) { return ShadingPoint(band, h.back_face); }
#endif

// The reflectance a surface echo sees: Lambertian its front reflectance, a
// diffuse transmitter that of the side hit, RPV its amplitude rho0; 0 for any
// other model or an invalid closure.
float echo_reflectance(SurfaceHit h, int band) {
    if (!table_has_entry(h.material, pc.num_materials)) return 0.0;
    const MaterialInfo m = materials[h.material];
    const uint model = m.surface_model_id;
    if (model != kSurfaceLambertian && model != kSurfaceDiffuseTransmitter && model != kSurfaceRpv) return 0.0;
    const Closure c = material_closure(m, hit_context(h, band));
    if (!c.valid) return 0.0;
    if (model == kSurfaceRpv) return c.rpv_rho0;
    return model == kSurfaceDiffuseTransmitter ? c.reflectance : c.reflectance_front;
}

// The unit direction of the beam sample at footprint offset (u, v).
vec3 beam_sample_direction(vec3 d, float u, float v, float tan_half_angle) {
    vec3 t;
    if (abs(d.x) > abs(d.y)) {
        const float n = sqrt(d.x * d.x + d.z * d.z);
        t = vec3(d.z / n, 0.0, -d.x / n);
    } else {
        const float n = sqrt(d.y * d.y + d.z * d.z);
        t = vec3(0.0, d.z / n, -d.y / n);
    }
    const vec3 b = cross(t, d);
    const vec3 s = d + (v * tan_half_angle) * t + (u * tan_half_angle) * b;
    return s / length(s);
}

// The bin of a surface echo at range r, -1 outside the window.
int surface_echo_bin(float r) {
    if (!(r >= pc.min_range) || !(r <= pc.max_range)) return -1;
    const float e = trunc((r - pc.min_range) / pc.range_resolution);
    if (!(e < float(pc.num_bins))) return -1;
    return int(e);
}

void add_to_bin(uint index, float value) {
    uint seen = waveform[index];
    for (;;) {
        const uint previous = atomicCompSwap(waveform[index], seen, floatBitsToUint(uintBitsToFloat(seen) + value));
        if (previous == seen) return;
        seen = previous;
    }
}

void trace_direct(uint pulse) {
    const vec3 origin = origins[pulse].xyz;
    const vec3 direction = directions[pulse].xyz;
    const SurfaceHit h = trace_surface(origin, direction, kRayTMin);
    if (!h.hit) return;
    const vec3 position = h.position;
    const float r = length(position - origin);
    if (!(r >= pc.min_range && r <= pc.max_range)) return;
    const float rho = echo_reflectance(h, 0);
    // The shading normal faces the incoming ray: the echo is seen under the
    // cosine with the reversed pulse direction.
    const float cosine = dot(-direction, h.normal);
    const float intensity = cosine > 0.0 ? rho * kInvPi * cosine * pc.pulse_energy * pc.sensor_area / (r * r) : 0.0;
    const int slot = atomicAdd(direct_counter, 1);
    if (table_has_entry(slot, pc.num_pulses))
        direct_hits[slot] = DirectHit(position.x, position.y, position.z, intensity, float(pulse), r);
}

void trace_beam_sample(uint pulse, uint beam_sample) {
    const vec3 origin = origins[pulse].xyz;
    const vec2 offset = footprint_offsets[beam_sample];
    const vec3 direction =
        beam_sample_direction(directions[pulse].xyz, offset.x, offset.y, tan(pc.beam_half_angle_rad));
    const SurfaceHit h = trace_surface(origin, direction, kRayTMin);
    if (!h.hit) return;
    const float r = length(h.position - origin);
    const int bin = surface_echo_bin(r);
    if (bin < 0) return;
    const float cosine = abs(dot(direction, h.normal));
    if (cosine < kMinIncidenceCosine) return;
    const float geometry = pc.sensor_area / (r * r) * (footprint_weights[beam_sample] * pc.pulse_energy);
    const uint row = (pulse * uint(pc.num_bins) + uint(bin)) * uint(pc.num_wavelengths);
    for (int w = 0; w < pc.num_wavelengths; ++w) {
        const float echo = echo_reflectance(h, w) * kInvPi * cosine * geometry;
        if (echo > 0.0) add_to_bin(row + uint(w), echo);
    }
}

#if LIDAR_GENERAL
#include "turbid_media.glsl"
#include "turbid_walk.glsl"

// The closest surface from a boundary hit at `origin`, which is no surface:
// the ray starts e = turbid_look_back(origin) behind it (skip_start) and
// passes over medium boundaries within 2 e of that start, or through the
// origin for a start off the ray, so that it meets a ground lying on the
// boundary (at distance 0) and goes on past the boundary
// (lidar_medium_walk.h).
SurfaceHit trace_surface_from_boundary(vec3 origin, vec3 direction) {
    const float e = turbid_look_back(origin);
    float plane_reach, lift;
    const vec3 moved = skip_start(origin, direction, e, plane_reach, lift);
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene, gl_RayFlagsNoOpaqueEXT, 0xFF, moved, 0.0, direction, kRayTMax);
    while (rayQueryProceedEXT(query)) {
        if (rayQueryGetIntersectionTypeEXT(query, false) != gl_RayQueryCandidateIntersectionTriangleEXT) continue;
        const float t = rayQueryGetIntersectionTEXT(query, false);
        const int instance = rayQueryGetIntersectionInstanceCustomIndexEXT(query, false);
        bool skipped = false;
        if (medium_of_material(int(meshes[instances[instance].mesh_id].material_id)) >= 0) {
            skipped = plane_reach >= 0.0
                          ? off_line_skips(moved, lift, plane_reach, origin, direction, e, t,
                                           triangle_world_normal(instance,
                                                                 rayQueryGetIntersectionPrimitiveIndexEXT(query, false),
                                                                 rayQueryGetIntersectionObjectToWorldEXT(query, false)),
                                           true)
                          : t < 2.0 * e;
        }
        if (!skipped) rayQueryConfirmIntersectionEXT(query);
    }
    if (rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionTriangleEXT)
        return no_surface_hit(origin);
    SurfaceHit h = surface_hit_at(moved, e, direction, rayQueryGetIntersectionTEXT(query, true),
                                  rayQueryGetIntersectionInstanceCustomIndexEXT(query, true),
                                  rayQueryGetIntersectionPrimitiveIndexEXT(query, true),
                                  rayQueryGetIntersectionBarycentricsEXT(query, true),
                                  rayQueryGetIntersectionFrontFaceEXT(query, true),
                                  rayQueryGetIntersectionObjectToWorldEXT(query, true));
    // A start off the ray: what it meets lies along the beam's own line (common/lidar/lidar_medium_walk.h).
    if (plane_reach >= 0.0) {
        h.t = line_distance(h.t, h.geometric_normal, direction, lift);
        if (medium_of_material(h.material) >= 0) {
            precise vec3 on_line = origin + h.t * direction;
            h.position = on_line;
        }
    }
    return h;
}

const int kMediumRecordWords = 101;

uint turbid_medium_word(int medium, int word) { return media_words[medium * kMediumRecordWords + word]; }

// A LiDAR beam walks straight through the media without wrapping through the
// tile or following a sun path (which alone reads has_homogeneous): only
// the tables of media and materials count.
TurbidSceneTables turbid_scene_tables() {
    TurbidSceneTables t;
    t.media_count = pc.num_media;
    t.material_media_count = pc.num_material_media;
    t.num_repetitions = 0;
    t.tile_width = 0.0;
    t.tile_height = 0.0;
    t.min_z = -3.4028235e38;
    t.max_z = 3.4028235e38;
    t.extent = pc.scene_extent;
    t.has_homogeneous = false;
    t.bands = pc.num_bands;
    return t;
}

int turbid_material_medium(int material) { return material_media[material]; }

float turbid_spectral_value(int index) { return table_has_entry(index, pc.spectral_length) ? spectral[index] : 0.0; }

#include "instance_mesh_lookup.glsl"

float leaf_backscatter_ratio(int leaf_angle_type, float mu) {
    const float m = min(abs(mu), 1.0);
    const float mu2 = m * m;
    switch (leaf_angle_type) {
        case 0: return 0.33333334;
        case 1: return 0.125 + 0.625 * mu2;
        case 2: return 0.375 - 0.125 * mu2;
        default: return 0.25 + 0.25 * mu2;
    }
}

// Front plus back reflectance of the leaves bounded by a material.
float leaf_reflectance_sum(int material, int band) {
    if (!table_has_entry(material, pc.num_materials)) return 0.0;
    const MaterialInfo m = materials[material];
    if (m.type != kRegisteredSurface || !registered_surface_model(m.surface_model_id)) return 0.0;
    const Closure front = material_closure(m, leaf_context(band, false));
    const Closure back = material_closure(m, leaf_context(band, true));
    return (front.valid ? front.reflectance : 0.0) + (back.valid ? back.reflectance : 0.0);
}

// The volume backscatter coefficient of the inside media in a band, summed
// in entry order.
float volume_backscatter(TurbidMedia inside, vec3 direction, int band) {
    float sum = 0.0;
    const float mu = min(abs(direction.z), 1.0);
    for (int k = 0; k < inside.count; ++k) {
        const int m = inside.medium_ids[k];
        if (!medium_in_table(m) || !(medium_extinction(m, direction.z) > 0.0)) continue;
        const float gamma = leaf_backscatter_ratio(medium_leaf_angle_type(m), mu);
        sum += medium_leaf_area_density(m) * gamma * 0.5 * leaf_reflectance_sum(medium_material(m), band) /
               3.14159265358979323846;
    }
    return sum;
}

// The range bins of one beam sample as its walk reaches them: every bin up
// to `next` is final, `tau` the optical depth over them.
struct BinWalk {
    int next;
    float tau;
    float last_tau;        // depth before bin next - 1
    float last_extinction; // extinction of bin next - 1
};

int clamped_ceil(float x, int lo, int hi) {
    const float c = ceil(x);
    if (!(c > float(lo))) return lo;
    if (!(c < float(hi))) return hi;
    return int(c);
}

// The medium segment [a, b): the bins whose centres it holds take the summed
// extinction of the media around and give their single-scattering echoes.
void walk_segment(float a, float b, TurbidMedia inside, vec3 direction, float weight, uint row0, inout BinWalk walk) {
    if (!(a < b) || inside.count < 1) return;
    const float dr = pc.range_resolution;
    const int first = clamped_ceil((a - pc.min_range) / dr - 0.5, 0, pc.num_bins);
    const int last = clamped_ceil((b - pc.min_range) / dr - 0.5, 0, pc.num_bins) - 1;
    float e = 0.0;
    for (int k = 0; k < inside.count; ++k) {
        const int m = inside.medium_ids[k];
        if (!medium_in_table(m)) continue;
        const float sigma = medium_extinction(m, direction.z);
        if (sigma > 0.0) e += sigma;
    }
    if (last < first) return;
    if (!(e > 0.0)) {
        walk.next = last + 1;
        walk.last_tau = walk.tau;
        walk.last_extinction = 0.0;
        return;
    }
    for (int j = first; j <= last; ++j) {
        const float tau_before = walk.tau;
        walk.tau += dr * e;
        walk.last_tau = tau_before;
        walk.last_extinction = e;
        const float r = max(1e-6, (float(j) + 0.5) * dr + pc.min_range);
        const float y =
            weight * pc.pulse_energy * pc.sensor_area * dr * exp(-2.0 * (0.5 * e * dr + tau_before)) / (r * r);
        if (!(y > 0.0)) continue;
        const uint row = row0 + uint(j) * uint(pc.num_wavelengths);
        for (int w = 0; w < pc.num_wavelengths; ++w) {
            const float v = volume_backscatter(inside, direction, w) * y;
            if (v > 0.0) add_to_bin(row + uint(w), v);
        }
    }
    walk.next = last + 1;
}

void add_surface_echo(SurfaceHit h, vec3 direction, float r, float weight, uint row0, BinWalk walk) {
    const int bin = surface_echo_bin(r);
    if (bin < 0) return;
    // The depth before the echo's bin and half of the bin itself.
    const float tau = bin < walk.next ? walk.last_tau + 0.5 * walk.last_extinction * pc.range_resolution : walk.tau;
    const float transmittance = exp(-2.0 * max(0.0, tau));
    const float cosine = abs(dot(direction, h.normal));
    if (cosine < kMinIncidenceCosine) return;
    const float geometry = pc.sensor_area / (r * r) * (weight * pc.pulse_energy);
    const uint row = row0 + uint(bin) * uint(pc.num_wavelengths);
    for (int w = 0; w < pc.num_wavelengths; ++w) {
        const float echo = echo_reflectance(h, w) * kInvPi * cosine * geometry * transmittance;
        if (echo > 0.0) add_to_bin(row + uint(w), echo);
    }
}

void walk_beam_sample(uint pulse, uint beam_sample) {
    const vec3 origin = origins[pulse].xyz;
    const vec2 offset = footprint_offsets[beam_sample];
    const vec3 direction =
        beam_sample_direction(directions[pulse].xyz, offset.x, offset.y, tan(pc.beam_half_angle_rad));
    const float weight = footprint_weights[beam_sample];
    const uint row0 = pulse * uint(pc.num_bins) * uint(pc.num_wavelengths);
    TurbidMedia inside;
    const uint fault = turbid_media_containing(origin, direction, 0.0, inside);
    if (fault != 0u) {
        atomicOr(direct_counter, int(fault));
        return;
    }
    BinWalk walk = BinWalk(0, 0.0, 0.0, 0.0);
    float travelled = 0.0;
    vec3 point = origin;
    for (int crossings = 0; crossings < kMaxBoundaryCrossings;) {
        // A boundary is no surface: the beam goes on from it, and meets a ground lying on it.
        const SurfaceHit h = crossings == 0 ? trace_surface(point, direction, kRayTMin)
                                            : trace_surface_from_boundary(point, direction);
        if (!h.hit) return;
        const float reach = travelled + h.t;
        if (reach > pc.max_range) {
            walk_segment(max(pc.min_range, travelled), pc.max_range, inside, direction, weight, row0, walk);
            return;
        }
        walk_segment(max(pc.min_range, travelled), min(pc.max_range, reach), inside, direction, weight, row0, walk);
        const int medium = medium_of_material(h.material);
        if (medium < 0) {
            add_surface_echo(h, direction, reach, weight, row0, walk);
            return;
        }
        if (!toggle_medium(inside, medium, h.instance)) return;
        travelled = reach;
        point = h.position;
        ++crossings;
    }
}
#endif

void main() {
    const uint item = pc.first_item + linear_invocation_index();
    if (item >= pc.item_end) return;  // the grid's last groups reach past the batch
#if LIDAR_GENERAL
    if (pc.direct_flag != 0u) {
        if (item < uint(pc.num_pulses)) trace_direct(item);
        return;
    }
    const uint samples = uint(pc.footprint_samples);
    if (item >= uint(pc.num_pulses) * samples) return;
    if (pc.num_media > 0) {
        walk_beam_sample(item / samples, item % samples);
    } else {
        trace_beam_sample(item / samples, item % samples);
    }
#elif LIDAR_DIRECT_MODE
    if (item >= uint(pc.num_pulses)) return;
    trace_direct(item);
#else
    const uint samples = uint(pc.footprint_samples);
    if (item >= uint(pc.num_pulses) * samples) return;
    trace_beam_sample(item / samples, item % samples);
#endif
}
