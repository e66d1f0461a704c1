// Forward photons of the flux and forward radiation passes: the processor's
// photon source, surface photon loop and tallies, one invocation per photon
// and block of up to PHOTON_BANDS bands: the path is traced once and carries
// the weight of every band of its block. A photon's stream is seeded by its
// global index, so every block follows the same path; each band keeps its own
// end (photon_band_survival.glsl), so a band's tallies are those of a photon
// of that band alone. Tallies are 32.32
// fixed point added by 32-bit atomics with an explicit carry, so sums do not
// depend on the order of the additions. Each band and source counts in a
// unit of its own, in elements of its own (16 times the power a photon of
// that band starts with from that source; the host multiplies the sums by it
// and adds the sources), so that neither another band's light nor the other
// source's takes the format's resolution from it: a photon carries its
// weights in those units, its power folded in; its cut and its roulette,
// relative to its start, do not see the units.
//
// FLUX_FIELDS evaluates material fields (textures, sampled values) at the
// point a photon meets them instead of reading constants from the spectral
// table; FLUX_TURBID adds the turbid photon (forward_flux_turbid.glsl), run
// when specialisation constant 0 is 1.
#extension GL_EXT_ray_query : require
#extension GL_EXT_control_flow_attributes : require

layout(local_size_x = 64) in;
layout(constant_id = 0) const uint kTurbid = 0;

struct MeshInfo {
    uint first_vertex;
    uint first_normal;
    uint first_triangle;
    uint material_id;
};

struct InstanceInfo {
    vec4 rows[3];  // the inverse transpose of the instance's linear part
    uint mesh_id;
    uint mirrored;  // 1 where the transform mirrors
    uint reserved[2];
};

struct MaterialInfo {
    int type;
    int spectral_offset;
    int compiled_class;
    int property_index;
    float params[8];
    uint surface_model_id;
    uint reserved[3];
};

#include "optical_property.glsl"

layout(set = 0, binding = 0) uniform accelerationStructureEXT scene;
layout(std430, set = 0, binding = 1) readonly buffer Normals { vec4 normals[]; };
layout(std430, set = 0, binding = 2) readonly buffer Triangles { uvec4 triangles[]; };
layout(std430, set = 0, binding = 3) readonly buffer Meshes { MeshInfo meshes[]; };
layout(std430, set = 0, binding = 4) readonly buffer Instances { InstanceInfo instances[]; };
#include "caller_primitive.glsl"
layout(std430, set = 0, binding = 5) readonly buffer Materials { MaterialInfo materials[]; };
layout(std430, set = 0, binding = 6) readonly buffer Spectral { float spectral[]; };
layout(std430, set = 0, binding = 7) buffer Downwelling { uint downwelling[]; };
layout(std430, set = 0, binding = 8) buffer Upwelling { uint upwelling[]; };
layout(std430, set = 0, binding = 11) buffer Params {
    uint batch_photons;
    int bands;
    int nx;
    int ny;
    uint first_photon;
    int max_depth;
    int rr_depth;
    int max_bounces;
    float extent_x;
    float extent_y;
    float plane_height;
    float area_per_photon;
    vec3 emitter;
    uint pad60;
    vec3 hw_sky_sun;
    uint pad76;
    float tile_x;
    float tile_y;
    float top;
    int repetitions;
    int emitter_offset;
    int sky_offset;
    int hw_sky_offset;
    uint decompose;  // read by the host alone: every tally keeps its sources apart
    float prob_sun;
    float wavelength_offset;
    float gpu_tally;
    uint abort_flags;
    uint forward;
    uint layers;
    int terrain_instance_id;
    uint per_leaf;
    uint primitives;
    int directional_plus_one;
    uint media;
    uint medium_id_count;
    vec3 bounds_min;
    uint pad172;
    vec3 bounds_max;
    uint pad188;
    // The photon source's rule as the host gives it: a bounded scene's entry
    // faces for the sun and the sky, the areas of the top, an x side and a y
    // side, then their total; the factor of each source's photons (sun, sky);
    // the chance that a photon starts from each (sun, sky).
    vec4 sun_faces;
    vec4 sky_faces;
    vec2 entry_factors;
    vec2 source_chances;
    // Raised by the tallies: kTallyDrain, and 1 << (1 + tally) for a tally
    // that passed its accumulators' range.
    uint tally_word;
    uint pad244;
    uint pad248;
    uint pad252;
    float band_scales[];  // per band b and source s, at 2 b + s: the power one unit of its tallies stands for
};
layout(std430, set = 0, binding = 12) buffer Grid { uint grid[]; };
layout(std430, set = 0, binding = 13) buffer Leaf { uint leaf[]; };
layout(std430, set = 0, binding = 14) buffer Terrain { uint terrain[]; };
layout(std430, set = 0, binding = 15) readonly buffer Heights { float heights[]; };
layout(std430, set = 0, binding = 16) readonly buffer PrimitiveOffsets { uint primitive_offsets[]; };
layout(std430, set = 0, binding = 17) readonly buffer Positions { vec4 positions[]; };
layout(std430, set = 0, binding = 20) buffer Escaped { uint escaped[]; };
layout(std430, set = 0, binding = 21) buffer Incident { uint incident[]; };
layout(std430, set = 0, binding = 25) readonly buffer OpticalProperties { GpuOpticalProperty optical[]; };

#include "pcg32.glsl"
#include "ray_geometry.glsl"
#include "start_clearance.glsl"
#include "table_entry.glsl"

// The spectral table proper ends where the band wavelengths begin.
int table_size() { return int(wavelength_offset); }

float spectral_value(int index) {
    return table_has_entry(index, table_size()) ? spectral[index] : uintBitsToFloat(0x7FC00000u);
}

#include "registered_surfaces.glsl"
#include "sky_radiance.glsl"

// The sky radiance arriving from `direction` in `band`: the directional sky
// table, else the Hosek-Wilkie model, else the uniform sky, else none.
float sky_radiance(vec3 direction, int band) {
    if (directional_plus_one > 0) return directional_sky_radiance(directional_plus_one - 1, direction, band);
    if (hw_sky_offset >= 0) return hosek_wilkie_radiance(hw_sky_offset, hw_sky_sun, direction, band);
    if (sky_offset >= 0) {
        const int at = band_block(sky_offset, band, 1);
        return at >= 0 ? spectral[at] : 0.0;
    }
    return 0.0;
}

#ifdef FLUX_FIELDS
layout(std430, set = 0, binding = 26) readonly buffer Texcoords { vec4 texcoords[]; };

int spectral_table_size() { return table_size(); }

// The scene's wavelength of `band`, 0 beyond its list. Binding 6 is made
// for each call with exactly the table and the wavelengths, so its length
// ends the list.
float band_wavelength(int band) {
    return table_has_entry(band, spectral.length() - table_size()) ? spectral[table_size() + band] : 0.0;
}

#define FIELD_DESCRIPTOR_BINDING 24
#define FIELD_TEXTURE_BINDING 27
#define FIELD_TEXEL_BINDING 28
#define FIELD_WAVELENGTH_BINDING 29
// Process state fields never reach these passes (their artifacts stop at the
// reconstructed profile): the state tables the field evaluation declares share
// the bindings of tables with records of the same size and are never read.
#define STATE_ENTRY_BINDING 24
#define STATE_VALUE_BINDING 28
#define STATE_SLOT_BINDING 19
#include "surface_fields.glsl"
#endif

// ---- fixed-point tallies ----

// The tallies, as tally_word names them.
const uint kTallyDownwelling = 0u, kTallyUpwelling = 1u, kTallyGrid = 2u, kTallyLeaf = 3u, kTallyTerrain = 4u,
           kTallyEscaped = 5u, kTallyIncident = 6u;
// An element's integer word reached 2^31: the host drains every accumulator
// into its own sums after the batch, so that no sum wraps.
const uint kTallyDrain = 1u;

// The source of the photon the invocation traces (0 sun, 1 sky): it picks
// the unit of its weights and the element of its tallies.
uint photon_source = 0u;

// value >= 0, in units of its band's and source's scale, added to element
// `element` (e * bands + band) of tally `tally`, an array of (fraction,
// integer) pairs, one pair per source: the fraction rounded
// to the nearest 2^-32 (a float's fraction times 2^32 is exact from 2^-9 up)
// and its carry into the integer word. A value of 2^32 or more, or a sum that
// carries out of the integer word, flags the tally instead of wrapping; NaN
// adds nothing, as on the processor.
#define ADD_FIXED(array, tally, element, value)                                               \
    {                                                                                         \
        const float u_ = (value);                                                             \
        if (u_ > 0.0) {                                                                       \
            if (!(u_ < 4294967296.0)) {                                                       \
                atomicOr(tally_word, 2u << (tally));                                          \
            } else {                                                                          \
                const float whole_ = floor(u_);                                               \
                const uint fraction_ = uint(roundEven((u_ - whole_) * 4294967296.0));         \
                const uint i_ = 2u * (2u * uint(element) + photon_source);                    \
                const uint before_ = atomicAdd(array[i_], fraction_);                         \
                const uint add_ = uint(whole_) + (before_ + fraction_ < before_ ? 1u : 0u);   \
                if (add_ != 0u) {                                                             \
                    const uint prior_ = atomicAdd(array[i_ + 1u], add_);                      \
                    if (prior_ + add_ < prior_) atomicOr(tally_word, 2u << (tally));          \
                    else if (prior_ + add_ >= 0x80000000u) atomicOr(tally_word, kTallyDrain); \
                }                                                                             \
            }                                                                                 \
        }                                                                                     \
    }

// ---- photon ----

// Bands one photon carries; the host's kFluxBandsPerPhoton.
#define PHOTON_BANDS 8
#include "photon_band_survival.glsl"

struct Photon {
    vec3 position;
    vec3 direction;
    int first_band;  // the photon's bands are first_band + k, k < band_count
    int band_count;
    float power;  // area per photon / probability of the source, in the light's units
    bool from_sun;
    bool periodic;
};

bool periodic_scene() { return scene_is_tiled(repetitions, tile_x, tile_y); }

bool sky_configured() { return sky_offset >= 0 || directional_plus_one > 0 || hw_sky_offset >= 0; }

// x moved by whole tiles into [0, size).
float wrap_into_tile(float x, float size) {
    float r = x - size * trunc(x / size);  // fmod
    if (r < 0.0) r += size;
    return r < size ? r : 0.0;
}

vec3 box_extent() { return bounds_max - bounds_min; }

// How far above the measurement plane a periodic photon starts, and how far
// outside the bounding box's faces a bounded one (the processor's
// above_plane and outside_box).
float above_plane() { return start_clearance(max(tile_x, tile_y), abs(plane_height)); }
float outside_box() {
    const vec3 e = box_extent();
    const vec3 m = max(abs(bounds_min), abs(bounds_max));
    return start_clearance(max(max(e.x, e.y), e.z), max(max(m.x, m.y), m.z));
}

// The photon's per-band state, apart from the struct, which is passed by value.
float photon_weights[PHOTON_BANDS];  // of band first_band + k, times the power, in its scale's units; 0 once it ended
float photon_starts[PHOTON_BANDS];   // of band first_band + k at the start, in the same units

bool band_alive(int k) { return photon_weights[k] > 0.0; }

// The start of a photon travelling along `w` into the bounding box through
// the point `p` of the face across `axis` (0 x, 1 y, 2 z): on its path back
// from `p`, where that axis reaches `outside`, just beyond the face
// (outside_box), so that the path crosses the face at the sampled point.
// False for a path along the face.
bool start_outside_face(vec3 p, vec3 w, int axis, float outside, inout vec3 start) {
    const float along = w[axis];
    if (!(along != 0.0)) return false;
    const float t = (outside - p[axis]) / along;
    start = p + t * w;
    start[axis] = outside;
    return true;
}

bool sample_sun(inout Pcg32 rng, inout Photon ph) {
    const vec3 d = emitter;
    if (!(d.z >= 0.01)) return false;
    ph.direction = -d;
    const float a = pcg_next_float(rng);
    const float b = pcg_next_float(rng);
    float factor;
    if (ph.periodic) {
        const float z0 = plane_height + above_plane();
        const float t = (z0 - plane_height) / d.z;
        ph.position = vec3(wrap_into_tile(extent_x * a + t * d.x, tile_x), wrap_into_tile(extent_y * b + t * d.y, tile_y),
                           z0);
        factor = abs(d.z);
    } else {
        const vec3 e = box_extent();
        factor = entry_factors.x;
        const float v = pcg_next_float(rng) * sun_faces.w;
        const float gap = outside_box();
        // The face point the photon's path crosses; it starts `gap` outside.
        vec3 p;
        int axis;
        float outside;
        if (v < sun_faces.x || sun_faces.w <= 0.0) {
            p = vec3(bounds_min.x + e.x * b, bounds_min.y + e.y * a, bounds_max.z);
            axis = 2;
            outside = bounds_max.z + gap;
        } else if (v < sun_faces.x + sun_faces.y) {
            p = vec3(d.x > 0.0 ? bounds_max.x : bounds_min.x, bounds_min.y + e.y * b, bounds_min.z + e.z * a);
            axis = 0;
            outside = d.x > 0.0 ? bounds_max.x + gap : bounds_min.x - gap;
        } else {
            p = vec3(bounds_min.x + e.x * b, d.y > 0.0 ? bounds_max.y : bounds_min.y, bounds_min.z + e.z * a);
            axis = 1;
            outside = d.y > 0.0 ? bounds_max.y + gap : bounds_min.y - gap;
        }
        if (!start_outside_face(p, ph.direction, axis, outside, ph.position)) return false;
    }
    // A sun offset that names no block of the table is no sun.
    [[dont_unroll]] for (int k = 0; k < ph.band_count; ++k) {
        const int at = band_block(emitter_offset, ph.first_band + k, 1);
        photon_weights[k] = (at >= 0 ? spectral[at] : 0.0) * factor;
    }
    return true;
}

// Orthonormal (s, t) about n, the processor's choice of axes.
void coordinate_system(vec3 n, out vec3 s, out vec3 t) {
    if (abs(n.x) > abs(n.y)) {
        const float inv = 1.0 / sqrt(n.x * n.x + n.z * n.z);
        t = vec3(n.z * inv, 0.0, -n.x * inv);
    } else {
        const float inv = 1.0 / sqrt(n.y * n.y + n.z * n.z);
        t = vec3(0.0, n.z * inv, -n.y * inv);
    }
    s = cross(t, n);
}

vec3 to_world(vec3 n, vec3 v) {
    vec3 s, t;
    coordinate_system(n, s, t);
    return v.x * s + v.y * t + v.z * n;
}

vec3 to_local(vec3 n, vec3 v) {
    vec3 s, t;
    coordinate_system(n, s, t);
    return vec3(dot3(s, v), dot3(t, v), dot3(n, v));
}

bool sample_sky(inout Pcg32 rng, inout Photon ph) {
    const float q1 = pcg_next_float(rng), q2 = pcg_next_float(rng), q3 = pcg_next_float(rng),
                q4 = pcg_next_float(rng);
    float factor = 1.0;
    if (ph.periodic) {
        const vec3 l = sample_cosine_hemisphere(q1, q2);
        if (!(l.z > 0.0)) return false;
        ph.direction = vec3(l.x, l.y, -l.z);
        const float z0 = plane_height + above_plane();
        const float t = (z0 - plane_height) / l.z;
        ph.position = vec3(wrap_into_tile(q3 * extent_x - l.x * t, tile_x), wrap_into_tile(q4 * extent_y - l.y * t, tile_y),
                           z0);
    } else {
        const vec3 e = box_extent();
        factor = entry_factors.y;
        const float v = pcg_next_float(rng) * sky_faces.w;
        const float gap = outside_box();
        // The face point the photon's path crosses, the face's normal axis,
        // the plane `gap` outside it and the inward normal.
        vec3 p, n;
        int axis;
        float outside;
        if (v < sky_faces.x || sky_faces.w <= 0.0) {
            p = vec3(bounds_min.x + e.x * q4, bounds_min.y + e.y * q3, bounds_max.z);
            axis = 2;
            outside = bounds_max.z + gap;
            n = vec3(0.0, 0.0, -1.0);
        } else if (v < sky_faces.x + 2.0 * sky_faces.y) {
            const bool low = v < sky_faces.x + sky_faces.y;
            p = vec3(low ? bounds_min.x : bounds_max.x, bounds_min.y + e.y * q4, bounds_min.z + e.z * q3);
            axis = 0;
            outside = low ? bounds_min.x - gap : bounds_max.x + gap;
            n = vec3(low ? 1.0 : -1.0, 0.0, 0.0);
        } else {
            const bool low = v < sky_faces.x + 2.0 * sky_faces.y + sky_faces.z;
            p = vec3(bounds_min.x + e.x * q4, low ? bounds_min.y : bounds_max.y, bounds_min.z + e.z * q3);
            axis = 1;
            outside = low ? bounds_min.y - gap : bounds_max.y + gap;
            n = vec3(0.0, low ? 1.0 : -1.0, 0.0);
        }
        ph.direction = unit(to_world(n, sample_cosine_hemisphere(q2, q1)));
        if (!(ph.direction.z < 0.0)) return false;
        if (!start_outside_face(p, ph.direction, axis, outside, ph.position)) return false;
    }
    [[dont_unroll]] for (int k = 0; k < ph.band_count; ++k)
        photon_weights[k] = sky_radiance(-ph.direction, ph.first_band + k) * kPi * factor;
    return true;
}

// The photon of global index `index`; false when none is emitted.
bool start_photon(uint index, int first_band, out Pcg32 rng, out Photon ph) {
    uvec2 sequence;
    umulExtended(index, 7919u, sequence.y, sequence.x);
    rng = pcg_seed(pcg_add(uvec2(index, 0u), uvec2(1000003u, 0u)), pcg_add(sequence, uvec2(1u, 0u)));
    ph.position = vec3(0.0);
    ph.direction = vec3(0.0, 0.0, -1.0);
    ph.first_band = first_band;
    ph.band_count = min(PHOTON_BANDS, bands - first_band);
    for (int k = 0; k < PHOTON_BANDS; ++k) photon_weights[k] = 0.0;
    ph.power = 0.0;
    ph.periodic = periodic_scene();
    // The power is divided by the chance of the source chosen.
    const bool sun = !sky_configured() || prob_sun > pcg_next_float(rng);
    const float probability = sun ? source_chances.x : source_chances.y;
    if (!(probability > 0.0)) return false;
    ph.from_sun = sun;
    photon_source = sun ? 0u : 1u;
    if (!(sun ? sample_sun(rng, ph) : sample_sky(rng, ph))) return false;
    ph.power = area_per_photon / probability;
    // Each band ends below a part of its own start and plays its roulette on
    // its weight relative to it, whatever the light's scale.
    [[dont_unroll]] for (int k = 0; k < ph.band_count; ++k) {
        photon_weights[k] *= ph.power / band_scales[2 * (ph.first_band + k) + int(photon_source)];
        photon_starts[k] = photon_weights[k];
    }
    return true;
}

// ---- hits ----

struct Hit {
    bool hit;
    float t;
    int instance;
    int primitive;
    int global_primitive;
    int material;
    bool back;
    vec3 position;          // from the triangle's corners
    float position_error;   // its rounding bound along the geometric normal
    vec3 geometric_normal;  // facing against the ray
    vec3 normal;            // shading normal, on the geometric normal's side
    vec2 uv;                // texture coordinates, when the mesh has them
    bool has_uv;
};

// Where a material is evaluated: a surface hit, or a bare point in a medium.
struct ShadingPoint {
    vec3 position;
    vec2 uv;
    bool has_uv;
    int primitive;         // within its mesh, -1 for none
    int global_primitive;  // over all instances, -1 for none
};

ShadingPoint point_in_medium(vec3 p) { return ShadingPoint(p, vec2(0.0), false, -1, -1); }

vec3 apply_rows(InstanceInfo inst, vec3 n) {
    return vec3(dot(inst.rows[0].xyz, n), dot(inst.rows[1].xyz, n), dot(inst.rows[2].xyz, n));
}

vec3 unit_or(vec3 v, vec3 fallback) {
    const float len = sqrt(dot3(v, v));
    if (!(len > 0.0) || isinf(len)) return fallback;
    return v / len;
}

vec3 facing_against(vec3 n, vec3 d) { return dot3(d, n) > 0.0 ? -n : n; }

// The hit of a ray from `origin` along `direction` at distance t on triangle `primitive` of `instance`, at
// barycentrics `uv`.
Hit make_hit(vec3 origin, vec3 direction, float t, int instance, int primitive, vec2 uv, bool front_face,
             mat4x3 object_to_world) {
    Hit h;
    h.hit = true;
    h.t = t;
    h.instance = instance;
    h.primitive = primitive;
    const bool mirrored = determinant(mat3(object_to_world)) < 0.0;
    h.back = front_face == mirrored;
    const InstanceInfo inst = instances[h.instance];
    const MeshInfo mesh = meshes[inst.mesh_id];
    h.material = int(mesh.material_id);
    h.global_primitive = int(primitive_offsets[h.instance]) + h.primitive;
    const uvec4 tri = triangles[mesh.first_triangle + uint(h.primitive)];
    const vec3 v0 = positions[mesh.first_vertex + tri.x].xyz, v1 = positions[mesh.first_vertex + tri.y].xyz,
               v2 = positions[mesh.first_vertex + tri.z].xyz;
    const vec3 p0 = transform_point(object_to_world, v0), p1 = transform_point(object_to_world, v1),
               p2 = transform_point(object_to_world, v2);
    const HitPoint point =
        surface_hit_point(origin, direction, t, p0, p1, p2, uv, triangle_magnitude(object_to_world, v0, v1, v2));
    h.position = point.position;
    h.geometric_normal = facing_against(unit_or(cross(p1 - p0, p2 - p0), vec3(0.0, 0.0, 1.0)), direction);
    h.position_error = surface_error(point.magnitude, h.geometric_normal);
    const float w = 1.0 - uv.x - uv.y;
    const vec3 n = w * normals[mesh.first_normal + tri.x].xyz + uv.x * normals[mesh.first_normal + tri.y].xyz +
                   uv.y * normals[mesh.first_normal + tri.z].xyz;
    // The shading normal takes the side of the geometric one, as the processor's hit does: a ray at a grazing
    // angle may arrive from behind a leaning shading normal and still meets the face it came to.
    h.normal = unit_or(apply_rows(inst, n), h.geometric_normal);
    if (dot3(h.normal, h.geometric_normal) < 0.0) h.normal = -h.normal;
    h.uv = vec2(0.0);
    h.has_uv = false;
#ifdef FLUX_FIELDS
    const vec4 t0 = texcoords[mesh.first_vertex + tri.x], t1 = texcoords[mesh.first_vertex + tri.y],
               t2 = texcoords[mesh.first_vertex + tri.z];
    h.has_uv = t0.z != 0.0;  // a mesh without coordinates holds zeros
    if (h.has_uv) h.uv = vec2(w * t0.x + uv.x * t1.x + uv.y * t2.x, w * t0.y + uv.x * t1.y + uv.y * t2.y);
#endif
    return h;
}

ShadingPoint hit_point(Hit h) { return ShadingPoint(h.position, h.uv, h.has_uv, h.primitive, h.global_primitive); }

// The closest hit from `origin` (t_min: kRayTMin from a source or a tile
// wall, kOffsetRayTMin from a point off a surface).
Hit trace(vec3 origin, vec3 direction, float t_min) {
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene, gl_RayFlagsOpaqueEXT, 0xFF, origin, t_min, direction, kRayTMax);
    while (rayQueryProceedEXT(query)) {
    }
    if (rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionTriangleEXT) {
        Hit miss;
        miss.hit = false;
        return miss;
    }
    const float t = rayQueryGetIntersectionTEXT(query, true);
    const int instance = rayQueryGetIntersectionInstanceCustomIndexEXT(query, true);
    return make_hit(origin, direction, t, instance,
                    caller_primitive(instance, rayQueryGetIntersectionPrimitiveIndexEXT(query, true)),
                    rayQueryGetIntersectionBarycentricsEXT(query, true),
                    rayQueryGetIntersectionFrontFaceEXT(query, true),
                    rayQueryGetIntersectionObjectToWorldEXT(query, true));
}

// ---- cells ----

// The processor's binning of a coordinate on `cells` cells over [0, extent]; -1 outside.
int world_to_cell(float c, float extent, int cells) {
    if (cells <= 0 || !(extent >= 1.17549435e-38) || isnan(c) || isinf(c)) return -1;
    const float tolerance = extent * 9.5367431640625e-7;
    if (c < -tolerance || c > extent + tolerance) return -1;
    c = clamp(c, 0.0, extent);
    const float count = float(cells);
    const float scaled = (c / extent) * count;
    const int i = scaled >= count ? cells : int(scaled);
    int cell;
    if (i >= cells) cell = (cells > 1 && c < float(cells - 1) * extent / count) ? cells - 2 : cells - 1;
    else if (i > 0 && float(i) * extent / count > c) cell = i - 1;
    else if (i < cells - 1 && c == float(i + 1) * extent / count) cell = i + 1;
    else cell = i;
    return max(cell, 0);
}

int flux_cell(vec3 p) {
    const int ix = world_to_cell(p.x, extent_x, nx), iy = world_to_cell(p.y, extent_y, ny);
    return ix < 0 || iy < 0 ? -1 : iy * nx + ix;
}

// The forward grid's cell (layer, y, x): clamped into the grid; below the
// lowest height the first layer, above the highest the last.
int forward_cell(vec3 p) {
    const float cx = extent_x / float(nx), cy = extent_y / float(ny);
    const int ix = min(max(int(trunc(p.x / cx)), 0), nx - 1);
    const int iy = min(max(int(trunc(p.y / cy)), 0), ny - 1);
    const int count = int(layers);
    int l = p.z < heights[0] ? 0 : count - 1;
    for (int k = 0; k < count; ++k) {
        if (heights[k] <= p.z && p.z < heights[k + 1]) {
            l = k;
            break;
        }
    }
    return (l * ny + iy) * nx + ix;
}

// ---- scattering ----

bool registered_material(MaterialInfo m) { return m.type == 14; }  // MaterialType::RegisteredSurface

// The closure of `m` at `s` in `band`: its compiled property's fields
// evaluated there, or in the constant form its parameters in the spectral table.
Closure material_closure(MaterialInfo m, ShadingPoint s, int band, bool back) {
    const int p = m.property_index;
    if (!table_has_entry(p, optical.length())) return invalid_closure();
#ifdef FLUX_FIELDS
    FieldContext c = field_context_at(s.position, band, band_wavelength(band));
    c.uv = s.uv;
    c.has_uv = s.has_uv;
    c.primitive_id = s.primitive;
    c.global_primitive_id = s.global_primitive;
    c.is_back_face = back;
    return field_optical_closure(optical[p], c);
#else
    return constant_closure(m.surface_model_id, optical[p].model_kind, optical[p].energy_policy, m.spectral_offset,
                            bands, band, back);
#endif
}

vec2 hit_wind(Closure c, vec3 geometric_normal) {
    vec3 s, t;
    coordinate_system(geometric_normal, s, t);
    return water_wind_tangent(c.water_wind_azimuth_deg, s, t);
}

// A registered material at a point, evaluated once per event for every band:
// the closure whose lobes directions are drawn from (band 0, with the band
// means steering reflection against transmission), and in `band_closures`
// the closures of the photon's bands, in its order (kept apart from the
// struct, which is passed by value).
struct MaterialAt {
    uint model;
    Closure lobes;
};

Closure band_closures[PHOTON_BANDS];

MaterialAt material_at(MaterialInfo m, ShadingPoint at, bool back, Photon ph) {
    MaterialAt r;
    r.model = m.surface_model_id;
    [[dont_unroll]] for (int k = 0; k < ph.band_count; ++k) band_closures[k] = invalid_closure();
    r.lobes = invalid_closure();
    if (!registered_material(m)) return r;
    float mean_r = 0.0, mean_t = 0.0;
    bool weights_valid = true;
    for (int k = 0; k < bands; ++k) {
        const Closure ck = material_closure(m, at, k, back);
        if (k == 0) r.lobes = ck;
        if (k >= ph.first_band && k < ph.first_band + ph.band_count) band_closures[k - ph.first_band] = ck;
        if (!ck.valid) weights_valid = false;
        mean_r += ck.reflectance;
        mean_t += ck.transmittance;
    }
    if (r.lobes.valid && weights_valid && mean_r + mean_t > 0.0) {
        if (back) r.lobes.reflectance_back = mean_r / float(bands);
        else r.lobes.reflectance_front = mean_r / float(bands);
        r.lobes.transmittance = mean_t / float(bands);
    }
    return r;
}

// Reflectance plus transmittance in the photon's band k; 0 for an
// unregistered material.
float albedo(int k) {
    const Closure c = band_closures[k];
    return c.valid ? c.reflectance + c.transmittance : 0.0;
}

// A direction drawn from the lobes' closure for the sampler's outgoing
// direction `sample_wo`; pdf 0 when nothing can be drawn.
struct Scattering {
    vec3 wi;
    float pdf;
};

Scattering sample_scattering(MaterialAt mat, bool back, vec3 sample_wo, vec3 frame_normal, float d1, float d2,
                             float d3) {
    Scattering out_;
    out_.wi = vec3(0.0, 0.0, 1.0);
    out_.pdf = 0.0;
    if (!mat.lobes.valid) return out_;
    const Closure c = mat.lobes;
    const DirectionSample s = sample_surface(mat.model, surface_parameters(mat.model, c), sample_wo, back,
                                             hit_wind(c, frame_normal), d3, d2, d1);
    out_.wi = s.wi;
    out_.pdf = s.pdf;
    return out_;
}

// Each followed band's weight times |cos| f / pdf, f its band's value of the
// model from `wo` into `wi`; then each band's cut and, from rr_depth on, its
// roulette against one draw the bands share; false when no band is left.
bool survive(inout Photon ph, MaterialAt mat, bool back, vec3 wo, Scattering s, vec3 frame_normal, int depth,
             inout Pcg32 rng) {
    [[dont_unroll]] for (int k = 0; k < ph.band_count; ++k) {
        if (!band_alive(k)) continue;
        const Closure cb = band_closures[k];
        const float f = cb.valid ? evaluate_surface(mat.model, surface_parameters(mat.model, cb), wo, s.wi, back,
                                                    hit_wind(cb, frame_normal))
                                 : 0.0;
        photon_weights[k] = (abs(s.wi.z) * f / s.pdf) * photon_weights[k];
    }
    if (!keep_photon_bands(photon_weights, photon_starts, ph.band_count)) return false;
    return depth < rr_depth ||
           play_photon_band_roulette(photon_weights, photon_starts, ph.band_count, pcg_next_float(rng));
}

// The photon scattered at `h` (three draws, one more for the roulette from
// rr_depth on); false when it ends there.
bool scatter_at_surface(MaterialInfo m, MaterialAt mat, Hit h, inout Pcg32 rng, inout Photon ph,
                        inout vec3 origin, inout vec3 direction, inout int depth) {
    const float d1 = pcg_next_float(rng), d2 = pcg_next_float(rng), d3 = pcg_next_float(rng);
    const vec3 wo = to_local(h.normal, -direction);
    if (!registered_material(m)) return false;
    const Scattering s = sample_scattering(mat, h.back, wo, h.geometric_normal, d1, d2, d3);
    if (s.pdf < 1e-8) return false;
    if (!survive(ph, mat, h.back, wo, s, h.geometric_normal, depth, rng)) return false;
    const vec3 d = normalized(to_world(h.normal, s.wi));
    const vec3 g = dot3(d, h.geometric_normal) < 0.0 ? -h.geometric_normal : h.geometric_normal;
    origin = offset_ray_origin(h.position, h.position_error, g, d);
    direction = d;
    ++depth;
    return true;
}

// ---- tallies ----

int recorded = 0;
int previous_cell = -1;

// A surface event at `cell` of the flux map: downwelling there, and the same
// power upwelling from the previous, different cell, in every followed band.
void record_flux_event(Photon ph, int cell) {
    if (cell < 0) {
        previous_cell = -1;
        return;
    }
    if (max_bounces == 0 || recorded < max_bounces) {
        [[dont_unroll]] for (int k = 0; k < ph.band_count; ++k) {
            if (!band_alive(k)) continue;
            const int band = ph.first_band + k;
            const float v = photon_weights[k];
            const int here = cell * bands + band;
            ADD_FIXED(downwelling, kTallyDownwelling, here, v);
            if (previous_cell >= 0 && previous_cell != cell)
                ADD_FIXED(upwelling, kTallyUpwelling, previous_cell * bands + band, v);
        }
        ++recorded;
    }
    previous_cell = cell;
}

// Vegetation absorption at `cell`: the grid (its source's elements are the
// direct or the diffuse split) and, for the flux map or a forward run per leaf, the row of leaf slot
// `slot` (a primitive, or P + a medium; none when negative).
void tally_vegetation(Photon ph, int cell, int slot, float absorbed, int band) {
    const int g = cell * bands + band;
    ADD_FIXED(grid, kTallyGrid, g, absorbed);
    if ((forward == 0u || per_leaf != 0u) && table_has_entry(slot, primitives + media))
        ADD_FIXED(leaf, kTallyLeaf, slot * bands + band, absorbed);
}

// Absorbed power at a surface: the terrain instance's into the terrain,
// every other surface's into its grid cell and its primitive's leaf row.
void tally_absorption(Photon ph, Hit h, int cell, float absorbed, int band) {
    if (!(absorbed > 0.0)) return;
    if (h.instance == terrain_instance_id) {
        ADD_FIXED(terrain, kTallyTerrain, band, absorbed);
        return;
    }
    if (cell < 0) return;
    tally_vegetation(ph, cell, table_entry_or_none(h.global_primitive, primitives), absorbed, band);
}

bool surface_event(inout Photon ph, Hit h, inout Pcg32 rng, inout vec3 origin, inout vec3 direction,
                   inout int depth) {
    const bool valid = table_has_entry(h.material, materials.length());
    int cell;
    if (forward == 0u) {
        cell = flux_cell(h.position);
        record_flux_event(ph, cell);
    } else {
        cell = forward_cell(h.position);
    }
    if (!valid) {  // no material: a black surface, the whole photon absorbed
        [[dont_unroll]] for (int k = 0; k < ph.band_count; ++k) {
            if (band_alive(k)) tally_absorption(ph, h, cell, photon_weights[k], ph.first_band + k);
        }
        return false;
    }
    const MaterialInfo m = materials[h.material];
    const MaterialAt mat = material_at(m, hit_point(h), h.back, ph);
    [[dont_unroll]] for (int k = 0; k < ph.band_count; ++k) {
        if (band_alive(k))
            tally_absorption(ph, h, cell, max(1.0 - albedo(k), 0.0) * photon_weights[k],
                             ph.first_band + k);
    }
    return scatter_at_surface(m, mat, h, rng, ph, origin, direction, depth);
}

void escape(Photon ph, int depth) {
    [[dont_unroll]] for (int k = 0; k < ph.band_count; ++k) {
        if (!band_alive(k)) continue;
        const int band = ph.first_band + k;
        const float v = photon_weights[k];
        if (forward == 0u && depth > 0 && previous_cell >= 0)
            ADD_FIXED(upwelling, kTallyUpwelling, previous_cell * bands + band, v);
        ADD_FIXED(escaped, kTallyEscaped, band, v);
    }
}

// The power entering the scene, in every band of the photon.
void tally_incident(Photon ph) {
    [[dont_unroll]] for (int k = 0; k < ph.band_count; ++k)
        ADD_FIXED(incident, kTallyIncident, ph.first_band + k, photon_weights[k]);
}

// A photon of a scene without turbid media, from surface to surface through
// the periodic tile.
void trace_surface_photon(uint index, int first_band) {
    Pcg32 rng;
    Photon ph;
    if (!start_photon(index, first_band, rng, ph)) return;
    tally_incident(ph);
    vec3 origin = ph.position, direction = ph.direction;
    float t_min = kRayTMin;  // from the source or a tile wall; off a surface kOffsetRayTMin
    int depth = 0, wraps = 0;
    while (depth < max_depth) {
        const Hit h = trace(origin, direction, t_min);
        if (h.hit) {
            if (!surface_event(ph, h, rng, origin, direction, depth)) return;
            t_min = kOffsetRayTMin;
            continue;
        }
        // Past the scene's heights every further tile is empty: the photon escapes at once.
        if (ph.periodic && tile_walk_goes_on(wraps, repetitions, origin, direction, bounds_min.z, bounds_max.z) &&
            wrap_through_tile(origin, direction, tile_x, tile_y)) {
            t_min = kRayTMin;  // from just behind the wall (wrap_through_tile)
            if (walk_ends(++wraps)) return;  // the call stops: the photon is dropped
            continue;
        }
        escape(ph, depth);
        return;
    }
}

#ifdef FLUX_TURBID
#include "forward_flux_turbid.glsl"
#endif

void main() {
    const uint photon = gl_GlobalInvocationID.x;
    const int first_band = int(gl_WorkGroupID.y) * PHOTON_BANDS;
    if (photon >= batch_photons || first_band >= bands) return;
    // A batch runs for seconds: once the call is stopped its photons yet to start are dropped.
    if (walk_ends(0)) return;
#ifdef FLUX_TURBID
    if (kTurbid != 0u) {
        trace_turbid_photon(first_photon + photon, first_band);
        return;
    }
#endif
    trace_surface_photon(first_photon + photon, first_band);
}
