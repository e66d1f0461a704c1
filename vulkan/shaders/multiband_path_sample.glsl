// The multiband energy balance of the processor: the radiance one path
// brings back to a point of a primitive in every band at once, and the
// radiation a face absorbs of it and of the sun. The path bounces off and
// through Lambertian surfaces, gathers the sunlight they scatter toward it
// (with the sun's turbid transmittance), is attenuated inside turbid media,
// wraps around the periodic tile and ends in the sky; all bands share its
// geometry, each has its own throughput. It walks with turbid_walk.glsl. A face absorbs with
// its absorptance: a registered surface model's closure, else the caller's
// optics. With ENERGY_BALANCE_FIELDS the closures evaluate the compiled field
// tables (`optical` and the tables of surface_fields.glsl at bindings 18, 20
// to 22 and the process state at 29 to 31), else the constants of the
// spectral table; with
// ENERGY_BALANCE_PARTITION the absorption partition's share of what each
// face absorbs is kept apart.
// Needs from the includer: `primitives`, `instance_first_primitive`, caller_primitive,
// `medium_index`, `media_words`, the optics buffers `front_reflectance`,
// `back_reflectance`, `transmittance`, `sun_irradiance`, `spectral`,
// `sky_along`, FaceTally and the push constants; ray_geometry.glsl and
// primitive_sampling.glsl.

#include "table_entry.glsl"

float nan_value() { return uintBitsToFloat(0x7FC00000u); }

// The spectral parameter table proper ends where the band wavelengths begin.
float spectral_value(int index) { return table_has_entry(index, wavelength_offset) ? spectral[index] : nan_value(); }

int spectral_table_size() { return int(wavelength_offset); }

// The scene's wavelength of band `band` (after the table in binding 17), 0 where it has none.
float band_wavelength(uint band) {
    return table_has_entry(band, n_wavelengths) ? spectral[wavelength_offset + band] : 0.0;
}

#include "registered_surfaces.glsl"

#ifdef ENERGY_BALANCE_FIELDS
// ---- the scene as the turbid walk reads it ----
// A hit's "material" is the first primitive of its instance, whose medium
// index stands for the instance's material's (an instance has one material).

#include "turbid_media.glsl"
#include "turbid_walk.glsl"

uint turbid_medium_word(int medium, int word) { return media_words[medium * 101 + word]; }

TurbidSceneTables turbid_scene_tables() {
    TurbidSceneTables t;
    t.media_count = int(n_media);
    t.material_media_count = int(n_primitives);  // medium_index holds one entry per primitive
    t.num_repetitions = int(repetitions);
    t.tile_width = tile_x;
    t.tile_height = tile_y;
    t.min_z = primitives[0].scene_min_z;
    t.max_z = primitives[0].scene_max_z;
    t.extent = scene_extent;
    t.has_homogeneous = false;  // read by the sun path only, which this pass does not walk
    t.bands = int(primitives[0].closure_word >> 16u);
    return t;
}
int turbid_material_medium(int material) { return medium_index[material]; }
float turbid_spectral_value(int index) { return table_has_entry(index, wavelength_offset) ? spectral[index] : 0.0; }
int turbid_instance_material(int instance) { return instance_first_primitive[instance]; }
// Per primitive, the object-space normal, turned over where the instance
// mirrors, so that boundary sides follow the world winding.
layout(std430, binding = 32) readonly buffer BoundaryNormals { vec4 boundary_normals[]; };
vec3 turbid_object_normal(int instance, int primitive) {
    return boundary_normals[instance_first_primitive[instance] + primitive].xyz;
}
// The primitive's recorded world corners.
void turbid_world_corners(int instance, int primitive, mat4x3 object_to_world, out vec3 p0, out vec3 p1, out vec3 p2,
                          out vec3 magnitude) {
    const Primitive g = primitives[instance_first_primitive[instance] + primitive];
    p0 = g.v0.xyz;
    p1 = g.v1.xyz;
    p2 = g.v2.xyz;
    magnitude = triangle_magnitude(p0, p1, p2);
}
#endif

#ifdef ENERGY_BALANCE_FIELDS
#define FIELD_DESCRIPTOR_BINDING 18
#define FIELD_TEXTURE_BINDING 20
#define FIELD_TEXEL_BINDING 21
#define FIELD_WAVELENGTH_BINDING 22
#define STATE_ENTRY_BINDING 29
#define STATE_VALUE_BINDING 30
#define STATE_SLOT_BINDING 31
#include "surface_fields.glsl"
#endif

// A point of a primitive: its position and barycentric weights (of the
// first vertex, then of the other two).
struct SurfacePoint {
    vec3 position;
    vec3 weights;
};

#ifdef ENERGY_BALANCE_FIELDS
// The field context at a point of primitive h in the scene's band `band`.
FieldContext field_context_on(uint h, SurfacePoint s, uint band, bool back) {
    FieldContext c = field_context_at(s.position, int(band), band_wavelength(band));
    if (primitives[h].has_uv != 0) {
        c.uv = s.weights.x * primitives[h].uv0.xy + s.weights.y * primitives[h].uv1.xy +
               s.weights.z * primitives[h].uv2.xy;
        c.has_uv = true;
    }
    c.global_primitive_id = int(h);
    c.is_back_face = back;
    return c;
}

bool has_optical_property(int p) { return table_has_entry(p, optical.length()); }
#endif

// Reflectance and transmittance of a face of primitive h in band b of the
// pass: a registered model's closure in the scene's band band_offset + b
// (both NaN when the closure is invalid), else the caller's optics at
// b x N + h.
vec2 surface_optics(uint h, uint b, bool back, SurfacePoint s) {
    const uint model = primitives[h].surface_model;
    if (primitives[h].material_type == 14u && registered_surface_model(model)) {
#ifdef ENERGY_BALANCE_FIELDS
        const int p = primitives[h].material_selector;
        if (!has_optical_property(p)) return vec2(nan_value());
        const Closure c = field_optical_closure(optical[p], field_context_on(h, s, band_offset + b, back));
#else
        const uint word = primitives[h].closure_word;
        const int kind = int(word & 0xFFu), policy = int((word >> 8u) & 0xFFu), bands = int(word >> 16u);
        const Closure c =
            constant_closure(model, kind, policy, primitives[h].spectral_offset, bands, int(band_offset + b), back);
#endif
        return c.valid ? vec2(c.reflectance, c.transmittance) : vec2(nan_value());
    }
    const uint at = b * n_primitives + h;
    const float r = min(max(back ? back_reflectance[at] : front_reflectance[at], 0.0), 1.0);
    return vec2(r, min(1.0 - r, max(transmittance[at], 0.0)));
}

float absorptance(vec2 optics) { return (1.0 - optics.x) - optics.y; }

// How far along its normal a point of primitive h may lie off it (ray_geometry.glsl).
float primitive_error(int h) {
    const Primitive g = primitives[h];
    return surface_error(triangle_magnitude(g.v0.xyz, g.v1.xyz, g.v2.xyz), g.normal.xyz);
}

// ---- the walk of a scene without media ----
// The turbid walk's rules where no medium can be met: the periodic tile's
// wraps, a ray above or below the scene leaving at once, the segment budget.
// Scenes with media take turbid_walk.glsl itself (kTurbidWalk); this form
// keeps the pipelines of the others small, which lavapipe compiles in
// seconds where it needs minutes for the media's look-ups.

const int kSurfaceWalkLeft = 0;
const int kSurfaceWalkSurface = 1;
const int kSurfaceWalkExhausted = 2;
const int kSurfaceWalkSegments = 128;  // of one path, over all its surface events

struct SurfaceWalk {
    vec3 origin;
    vec3 direction;
    float t_min;  // kOffsetRayTMin off a surface, kRayTMin past a tile wall
    int wraps;
    int segments;
    // A walk that starts on the point `from` leaves skips what it skips
    // (surface_departure.h), `travelled` from it to `origin`. Here a
    // departure's identity is the primitive's global index, its instance -1.
    bool leaving;
    SurfaceDeparture from;
    float travelled;
};

// A walk from `origin`, a point off a surface (ray_offset).
SurfaceWalk surface_walk(vec3 origin, vec3 direction) {
    return SurfaceWalk(origin, direction, kOffsetRayTMin, 0, 0, false,
                       SurfaceDeparture(origin, vec3(0.0, 0.0, 1.0), 0.0, -1, -1), 0.0);
}

// A walk from the point `from` leaves, on it.
SurfaceWalk surface_walk_leaving(SurfaceDeparture from, vec3 direction) {
    return SurfaceWalk(from.position, direction, 0.0, 0, 0, true, from, 0.0);
}

// To the next surface: its primitive h, the distance t and the hit's
// barycentrics (kSurfaceWalkExhausted also where the stop word ends it).
int walk_to_surface(inout SurfaceWalk w, out int h, out float t, out vec2 barycentrics) {
    h = -1;
    t = 0.0;
    barycentrics = vec2(0.0);
    const float min_z = primitives[0].scene_min_z, max_z = primitives[0].scene_max_z;
    while (w.segments < kSurfaceWalkSegments) {
        ++w.segments;
        float exit_t;
        int axis;
        periodic_tile_exit(w.origin, w.direction, tile_x, tile_y, exit_t, axis);
        if (leaves_scene_heights(w.origin, w.direction, min_z, max_z)) return kSurfaceWalkLeft;
        const bool tiling = scene_is_tiled(int(repetitions), tile_x, tile_y) && w.wraps < int(repetitions) && axis >= 0;
        rayQueryEXT query;
        rayQueryInitializeEXT(query, scene, w.leaving ? gl_RayFlagsNoOpaqueEXT : gl_RayFlagsOpaqueEXT, 0xFF, w.origin,
                              w.t_min, w.direction, kRayTMax);
        while (rayQueryProceedEXT(query)) {
            // A walk leaving a surface confirms every candidate but what it skips.
            if (rayQueryGetIntersectionTypeEXT(query, false) != gl_RayQueryCandidateIntersectionTriangleEXT) continue;
            const int instance = rayQueryGetIntersectionInstanceCustomIndexEXT(query, false);
            const int g = instance_first_primitive[instance] +
                          caller_primitive(instance, rayQueryGetIntersectionPrimitiveIndexEXT(query, false));
            if (departure_skips_identity(w.from, -1, g, w.wraps == 0)) continue;
            if (departure_beside(w.from, w.direction, w.travelled + rayQueryGetIntersectionTEXT(query, false)) &&
                departure_continues(w.from, primitives[g].normal.xyz))
                continue;
            rayQueryConfirmIntersectionEXT(query);
        }
        const bool hit = rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT;
        if (!hit && !tiling) return kSurfaceWalkLeft;
        if (hit) {
            t = rayQueryGetIntersectionTEXT(query, true);
            // A surface lying on the wall the ray leaves by is met in this
            // tile, its hit rounded past the wall.
            if (!(tiling && t > exit_t + tile_exit_tie(w.origin, w.direction, exit_t))) {
                const int instance = rayQueryGetIntersectionInstanceCustomIndexEXT(query, true);
                h = instance_first_primitive[instance] +
                    caller_primitive(instance, rayQueryGetIntersectionPrimitiveIndexEXT(query, true));
                barycentrics = rayQueryGetIntersectionBarycentricsEXT(query, true);
                return kSurfaceWalkSurface;
            }
        }
        w.travelled += wrap_onto_ray_line(w.origin, w.direction, axis, exit_t, tile_x, tile_y);
        w.t_min = kRayTMin;
        if (walk_ends(++w.wraps)) break;
    }
    return kSurfaceWalkExhausted;
}

// Transmittance toward the sun from the point `from` leaves
// (turbid_transmittance, or 0 or 1 without media); a failed media look-up
// sets `fault`. Without media the walk starts on the point and skips what
// it skips; the media's walk looks from a point off the surface by its
// rounding bound and counts the media from its plane (medium_lead_in).
float sun_transmittance(SurfaceDeparture from, vec3 sun, inout uint fault) {
#ifdef ENERGY_BALANCE_FIELDS
    if (kTurbidWalk) {
        const vec3 off = offset_ray_origin(from.position, from.error, from.normal, sun);
        return turbid_transmittance(off, medium_lead_in(from.position, off, from.normal, sun), sun, fault);
    }
#endif
    SurfaceWalk w = surface_walk_leaving(from, sun);
    int h;
    float t;
    vec2 barycentrics;
    return walk_to_surface(w, h, t, barycentrics) == kSurfaceWalkLeft ? 1.0 : 0.0;
}

struct PathBands {
    float radiance[MAX_BANDS];
    float throughput[MAX_BANDS];
    float reflectance[MAX_BANDS];
    float transmittance[MAX_BANDS];
};

// The surface event of a path at primitive h, hit at `hit`: the sun the
// surface scatters toward the path, then the reflect-or-transmit choice.
// False when the path ends there (with `fault` set when the sun's walk
// failed).
bool surface_event(int h, SurfacePoint hit, float error, inout vec3 origin, inout vec3 direction, vec3 sun,
                   inout PathBands p, inout Pcg32 rng, inout uint fault) {
    if (!table_has_entry(h, n_primitives)) return false;
    const vec3 n = primitives[h].normal.xyz;
    const bool back = dot3(direction, n) > 0.0;
    const vec3 facing = back ? -n : n;  // toward the arriving path
    const float c = dot3(facing, sun);
    float r_max = 0.0, t_max = 0.0;
    bool sun_scatters = false;
    for (uint b = 0u; b < n_bands; ++b) {
        const vec2 o = surface_optics(uint(h), b, back, hit);
        p.reflectance[b] = o.x;
        p.transmittance[b] = o.y;
        if (o.x > r_max) r_max = o.x;  // NaN never wins
        if (o.y > t_max) t_max = o.y;
        const float f = c > 0.0 ? o.x : o.y;
        sun_scatters = sun_scatters || !(f <= 0.0);
    }
    // The sun walk is skipped only where it could add nothing but zeros.
    if (abs(c) > 0.0 && sun_scatters) {
        const float w = sun_transmittance(SurfaceDeparture(hit.position, n, error, -1, h), sun, fault);
        if (fault != 0u) return false;
        if (w > 0.0)
            for (uint b = 0u; b < n_bands; ++b) {
                const float f = c > 0.0 ? p.reflectance[b] : p.transmittance[b];
                p.radiance[b] += f * p.throughput[b] * kInvPi * sun_irradiance[b] * abs(c) * w;
            }
    }
    if (r_max + t_max <= 1e-8) return false;  // absorbed in every band

    const float p_reflect = r_max / (r_max + t_max);
    bool reflect;
    if (t_max <= 1e-8) {
        reflect = true;
    } else if (r_max > 1e-8) {
        reflect = p_reflect > pcg_next_float(rng);
    } else {
        reflect = false;
    }
    const float probability = reflect ? p_reflect : 1.0 - p_reflect;
    if (probability <= 1e-8) return false;
    float largest = 0.0;
    for (uint b = 0u; b < n_bands; ++b) {
        p.throughput[b] = (reflect ? p.reflectance[b] : p.transmittance[b]) / probability * p.throughput[b];
        if (p.throughput[b] > largest) largest = p.throughput[b];
    }
    if (largest <= 1e-6) return false;
    direction = sample_cosine_direction(reflect ? facing : -facing, rng);
    origin = offset_ray_origin(hit.position, error, n, direction);
    return true;
}

// Fills p.radiance for the path that leaves `origin` along `direction`:
// surface events up to max_depth, attenuation by every medium it passes
// (counted from `lead_in` behind the origin, medium_lead_in), the sky where
// it leaves the scene. Returns 0, or the fault word of a media look-up that
// failed.
#ifdef ENERGY_BALANCE_FIELDS
uint turbid_path_sample(vec3 origin, float lead_in, vec3 direction, vec3 sun, inout PathBands p, inout Pcg32 rng) {
    TurbidWalk w = turbid_walk(kEventSurfaceTie, false, origin, direction);
    walk_restart_off_surface(w);
    w.lead_in = lead_in;
    if (!walk_find_media(w, 0.0)) return w.fault;
    const int depth = int(max_depth);
    int events = 0;
    while (w.segments < kMaxWalkSegments) {
        const TurbidSegment s = walk_next(w);
        const float sigma = w.media.count > 0 ? active_extinction(w.media, w.direction) : 0.0;
        if (s.end == kSegmentOpen) {
            for (uint b = 0u; b < n_bands; ++b) p.radiance[b] += p.throughput[b] * sky_along(w.direction, b);
            return 0u;
        }
        if (w.media.count > 0) {
            const float factor = exp(-sigma * (s.len + s.lead_in));
            for (uint b = 0u; b < n_bands; ++b) p.throughput[b] *= factor;
        }
        if (s.end == kSegmentTileExit) {
            if (!walk_wrap(w, s.exit)) return w.fault;
        } else if (s.end == kSegmentBoundary) {
            if (!walk_cross(w, s)) return w.fault;  // a ninth medium: no sky term
        } else {
            if (events == depth) return 0u;
            ++events;
            const SurfacePoint hit =
                SurfacePoint(s.hit.position, vec3(1.0 - s.hit.barycentrics.x - s.hit.barycentrics.y, s.hit.barycentrics));
            const int h = instance_first_primitive[s.hit.instance] + s.hit.primitive;
            if (!surface_event(h, hit, s.hit.position_error, w.origin, w.direction, sun, p, rng, w.fault))
                return w.fault;
            walk_leave_surface(w, s.hit.position, primitives[h].normal.xyz);
            w.wraps = 0;
            if (!walk_find_media(w, 0.0)) return w.fault;
        }
    }
    return 0u;  // the segments used up: no sky term
}
#endif

uint multiband_path_sample(vec3 origin, float lead_in, vec3 direction, vec3 sun, inout PathBands p, inout Pcg32 rng) {
    for (uint b = 0u; b < n_bands; ++b) {
        p.radiance[b] = 0.0;
        p.throughput[b] = 1.0;
    }
#ifdef ENERGY_BALANCE_FIELDS
    if (kTurbidWalk) return turbid_path_sample(origin, lead_in, direction, sun, p, rng);
#endif
    SurfaceWalk w = surface_walk(origin, direction);
    const int depth = int(max_depth);
    int events = 0;
    uint fault = 0u;
    while (true) {
        int h;
        float t;
        vec2 barycentrics;
        const int end = walk_to_surface(w, h, t, barycentrics);
        if (end == kSurfaceWalkExhausted) return 0u;
        if (end == kSurfaceWalkLeft) {
            for (uint b = 0u; b < n_bands; ++b) p.radiance[b] += p.throughput[b] * sky_along(w.direction, b);
            return 0u;
        }
        if (events == depth) return 0u;
        ++events;
        const Primitive g = primitives[h];
        const HitPoint point = surface_hit_point(w.origin, w.direction, t, g.v0.xyz, g.v1.xyz, g.v2.xyz, barycentrics,
                                                 triangle_magnitude(g.v0.xyz, g.v1.xyz, g.v2.xyz));
        const SurfacePoint hit = SurfacePoint(point.position, vec3(1.0 - barycentrics.x - barycentrics.y, barycentrics));
        if (!surface_event(h, hit, surface_error(point.magnitude, g.normal.xyz), w.origin, w.direction, sun, p, rng,
                           fault))
            return fault;
        w.t_min = kOffsetRayTMin;
        w.wraps = 0;
    }
    return 0u;
}

#ifdef ENERGY_BALANCE_PARTITION
// The partition's share per band at the current sample, NaN where the field
// gives none; `partition_applies` when the primitive's material has one.
float partition_shares[MAX_BANDS];
bool partition_applies = false;

void gather_partition_shares(uint i, SurfacePoint s) {
    const int p = primitives[i].material_selector;
    partition_applies = has_optical_property(p) && optical[p].absorption_partition >= 0;
    if (!partition_applies) return;
    for (uint b = 0u; b < n_bands; ++b) {
        const FieldValue v = evaluate_spectral_field(optical[p].absorption_partition,
                                                     field_context_on(i, s, band_offset + b, false), 6);
        partition_shares[b] = v.found ? v.value : nan_value();
    }
}
#endif

// What a face absorbs in band b: into the total (and the direct part), and
// the partition's share of it apart.
void absorb(inout FaceTally face, uint b, float total, float direct) {
    face.arriving[b] += total;
    face.direct[b] += direct;
#ifdef ENERGY_BALANCE_PARTITION
    if (!partition_applies) return;
    face.selected[b] += total * partition_shares[b];
    face.selected_direct[b] += direct * partition_shares[b];
#endif
}

// One sample of one face of primitive i at s: its diffuse light from a path
// sample, then its direct sun (unshadowed into `direct`, attenuated into the
// total), each times the face's absorptance. A failed media look-up stops
// the sample with `fault` set.
void add_absorbed_face_sample(uint i, SurfacePoint s, vec3 normal, bool back, vec3 sun, float weight,
                              float inv_samples, inout Pcg32 rng, inout FaceTally face, inout float sunlit,
                              inout uint fault) {
    float absorbed[MAX_BANDS];
    for (uint b = 0u; b < n_bands; ++b) absorbed[b] = absorptance(surface_optics(i, b, back, s));
    const vec3 origin = offset_ray_origin(s.position, primitive_error(int(i)), normal, normal);
    const vec3 direction = sample_cosine_direction(normal, rng);
    PathBands path;
    fault = multiband_path_sample(origin, medium_lead_in(s.position, origin, normal, direction), direction, sun, path,
                                  rng);
    if (fault != 0u) return;
    for (uint b = 0u; b < n_bands; ++b) absorb(face, b, weight * path.radiance[b] * absorbed[b], 0.0);
    const float c = dot3(normal, sun);
    if (!(c > 0.0)) return;  // only the face in front of the sun; edge-on gets nothing
    for (uint b = 0u; b < n_bands; ++b) absorb(face, b, 0.0, sun_irradiance[b] * inv_samples * c * absorbed[b]);
    const float t =
        sun_transmittance(SurfaceDeparture(s.position, normal, primitive_error(int(i)), -1, int(i)), sun, fault);
    if (fault != 0u || !(t > 0.0)) return;
    sunlit += inv_samples * t;
    for (uint b = 0u; b < n_bands; ++b) absorb(face, b, sun_irradiance[b] * inv_samples * c * t * absorbed[b], 0.0);
}
