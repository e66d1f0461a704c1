#version 460
// The radiation absorbed by the two faces of leaves inside turbid media, as
// the processor's leaf transport takes it, rule for rule: one invocation per
// (band, sample) cell; each ray traces a cosine ray off the leaf's top face
// and one off its bottom face (an analog walk that gathers the sky where it
// escapes, the sun scattered toward it at every surface or leaf it meets and,
// in longwave, emission), and the first ray of a band also traces the sun.
// The streams are the processor's: state sample * 1000003 + band * 9176 +
// ray, sequence seed_word * 7919 + 17.
#extension GL_EXT_control_flow_attributes : require
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_ray_query : require

layout(local_size_x = 64) in;

#include "pcg32.glsl"
#include "ray_geometry.glsl"
#include "table_entry.glsl"
#include "primitive_sampling.glsl"

struct MeshInfo {
    uint first_vertex;
    uint first_normal;
    uint first_triangle;
    uint material_id;
};

struct InstanceInfo {
    vec4 rows[3];
    uint mesh_id;
    uint mirrored;
    uint primitive_base;  // the running sum of the triangles of the instances before it
    uint reserved;
};

struct MaterialInfo {
    int type;
    int spectral_offset;
    int compiled_class;
    int property_index;
    float params[8];
    uint surface_model_id;
    uint reserved0, reserved1, reserved2;
};

layout(set = 0, binding = 0) uniform accelerationStructureEXT scene;
layout(std430, binding = 1) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 2) readonly buffer Normals { vec4 normals[]; };
layout(std430, binding = 3) readonly buffer Triangles { uvec4 triangles[]; };
layout(std430, binding = 4) readonly buffer Meshes { MeshInfo meshes[]; };
layout(std430, binding = 5) readonly buffer Instances { InstanceInfo instances[]; };
layout(std430, binding = 6) readonly buffer Materials { MaterialInfo materials[]; };
layout(std430, binding = 7) readonly buffer Spectral { float spectral[]; };
layout(std430, binding = 8) readonly buffer Media { uint media_words[]; };
layout(std430, binding = 9) readonly buffer MaterialMedia { int material_media[]; };
layout(std430, binding = 10) readonly buffer SamplePositions { vec4 sample_positions[]; };
layout(std430, binding = 11) readonly buffer SampleNormals { vec4 sample_normals[]; };
layout(std430, binding = 12) readonly buffer SampleMedia { int sample_media[]; };
layout(std430, binding = 13) readonly buffer SampleInstances { int sample_instances[]; };
layout(std430, binding = 14) readonly buffer ActiveOffsets { int active_offsets[]; };
layout(std430, binding = 15) readonly buffer ActiveMedia { int active_media[]; };
layout(std430, binding = 16) readonly buffer ActiveInstances { int active_instances[]; };
layout(std430, binding = 20) readonly buffer Sun { float sun_irradiance[]; };
layout(std430, binding = 21) readonly buffer Sky { float sky_radiance[]; };
layout(std430, binding = 22) readonly buffer SkyTable { float sky_table[]; };
layout(std430, binding = 23) buffer AbsorbedTop { float absorbed_top[]; };
layout(std430, binding = 24) buffer AbsorbedBottom { float absorbed_bottom[]; };
layout(std430, binding = 25) buffer DirectTop { float direct_top[]; };
layout(std430, binding = 26) buffer DirectBottom { float direct_bottom[]; };
layout(std430, binding = 27) buffer Sunlit { float sunlit_probability[]; };
layout(std430, binding = 28) readonly buffer InstanceLongwave { float instance_lw[]; };
layout(std430, binding = 29) readonly buffer InstanceEmissivity { float instance_emissivity[]; };
layout(std430, binding = 30) readonly buffer PrimitiveTemperatures { float primitive_temperatures[]; };
layout(std430, binding = 31) readonly buffer PrimitiveEmissivities { float primitive_emissivities[]; };
layout(std430, binding = 32) readonly buffer Texcoords { vec4 texcoords[]; };

layout(push_constant) uniform Push {
    uint n_samples;
    uint n_bands;
    uint rays_per_sample;
    uint max_depth;
    uint n_media;
    uint n_materials;
    uint sky_table_size;
    uint flags;  // bit 0 a directional sky table; 3, 4 the instance longwave, emissivities
    float sun_x, sun_y, sun_z;
    uint dispatch_width;
    uint thermal_mode;
    uint seed_word;
    uint repetitions;
    uint wavelength_offset;
    float tile_x, tile_y;
    uint first_cell;  // the batch: rays [first_ray, ray_end) of cells [first_cell, cell_end)
    uint cell_end;
    uint first_ray;
    uint ray_end;
    uint instance_count;  // the scene's: the instance Buffer may hold more records
    uint n_material_media;  // entries of the material-to-medium map, 0 without one (binding 9 a placeholder)
    uint n_primitive_temperatures;  // primitives with a temperature of their own, 0 for none
    uint n_primitive_emissivities;  // and with an emissivity of their own
};

const float kStefanBoltzmann = 5.670374e-8;
const float kDefaultEmissivity = 0.98;

float nan_value() { return uintBitsToFloat(0x7FC00000u); }

float spectral_value(int index) { return table_has_entry(index, wavelength_offset) ? spectral[index] : nan_value(); }
int spectral_table_size() { return int(wavelength_offset); }
float band_wavelength(int band) {
    return table_has_entry(band, n_bands) ? spectral[wavelength_offset + uint(band)] : 0.0;
}

#include "registered_surfaces.glsl"

#define FIELD_DESCRIPTOR_BINDING 33
#define FIELD_TEXTURE_BINDING 36
#define FIELD_TEXEL_BINDING 37
#define FIELD_WAVELENGTH_BINDING 38
#define STATE_ENTRY_BINDING 39
#define STATE_VALUE_BINDING 40
#define STATE_SLOT_BINDING 41
#include "surface_fields.glsl"
layout(std430, binding = 34) readonly buffer OpticalProperties { GpuOpticalProperty optical[]; };

// ---- the scene as the turbid walk reads it ----

#include "caller_primitive.glsl"
#include "turbid_media.glsl"
#include "turbid_walk.glsl"
#include "transport_events.glsl"
#include "leaf_normal_sampling.glsl"
#include "emitting_temperature.glsl"

uint turbid_medium_word(int medium, int word) { return media_words[medium * 101 + word]; }

TurbidSceneTables leaf_tables;
TurbidSceneTables turbid_scene_tables() { return leaf_tables; }
int turbid_material_medium(int material) { return material_media[material]; }
float turbid_spectral_value(int index) { return table_has_entry(index, wavelength_offset) ? spectral[index] : 0.0; }

#include "instance_mesh_lookup.glsl"

// ---- optics ----

// Reflectance, transmittance, absorptance; all NaN where the material cannot be evaluated.
struct Optics {
    float r, t, a;
};

Optics invalid_optics() { return Optics(nan_value(), nan_value(), nan_value()); }
bool optics_valid(Optics o) { return !isnan(o.r); }

Optics optics_of(Closure c) {
    if (!c.valid) return invalid_optics();
    Optics o;
    o.r = min(max(c.reflectance, 0.0), 1.0);
    o.t = min(1.0 - o.r, max(c.transmittance, 0.0));
    o.a = max(1.0 - o.r - o.t, 0.0);
    return o;
}

Optics material_optics(int material, FieldContext c) {
    if (!table_has_entry(material, n_materials)) return invalid_optics();
    const int p = materials[material].property_index;
    if (!table_has_entry(p, optical.length())) return invalid_optics();
    return optics_of(field_optical_closure(optical[p], c));
}

Optics emitter_optics(float emissivity) { return Optics(1.0 - emissivity, 0.0, emissivity); }

// A leaf of `medium` at `position` (normal +z, no texture coordinates, no primitive).
Optics leaf_optics(int medium, vec3 position, int band, bool back) {
    if (!table_has_entry(medium, n_media)) return invalid_optics();
    FieldContext c = field_context_at(position, band, band_wavelength(band));
    c.is_back_face = back;
    return material_optics(medium_material(medium), c);
}

// A surface hit: its shading normal (on the side of the arriving ray; the
// geometric one unless `shading`), the global primitive and the field context.
struct SurfacePoint {
    vec3 normal;
    int material;
    int global_primitive;
    FieldContext context;
};

SurfacePoint surface_point(TurbidHit hit, vec3 direction, int band, bool shading) {
    SurfacePoint s;
    const InstanceInfo inst = instances[hit.instance];
    const MeshInfo mesh = meshes[inst.mesh_id];
    const uvec4 tri = triangles[mesh.first_triangle + uint(hit.primitive)];
    const vec3 p0 = hit.object_to_world * vec4(positions[mesh.first_vertex + tri.x].xyz, 1.0);
    const vec3 p1 = hit.object_to_world * vec4(positions[mesh.first_vertex + tri.y].xyz, 1.0);
    const vec3 p2 = hit.object_to_world * vec4(positions[mesh.first_vertex + tri.z].xyz, 1.0);
    vec3 ng = normalize(cross(p1 - p0, p2 - p0));
    const bool back = dot(direction, ng) > 0.0;
    if (back) ng = -ng;
    s.normal = ng;
    const vec2 w = hit.barycentrics;
    if (shading && mesh.first_normal != ~0u) {
        const vec3 n = (1.0 - w.x - w.y) * normals[mesh.first_normal + tri.x].xyz +
                       w.x * normals[mesh.first_normal + tri.y].xyz + w.y * normals[mesh.first_normal + tri.z].xyz;
        const vec3 world = vec3(dot(inst.rows[0].xyz, n), dot(inst.rows[1].xyz, n), dot(inst.rows[2].xyz, n));
        s.normal = normalize(world);
        if (dot(s.normal, ng) < 0.0) s.normal = -s.normal;
    }
    s.material = int(mesh.material_id);
    s.global_primitive = int(inst.primitive_base) + hit.primitive;
    FieldContext c = field_context_at(hit.position, band, band_wavelength(band));
    const vec4 t0 = texcoords[mesh.first_vertex + tri.x];
    const vec4 t1 = texcoords[mesh.first_vertex + tri.y];
    const vec4 t2 = texcoords[mesh.first_vertex + tri.z];
    c.has_uv = t0.z != 0.0;
    const vec2 b = hit.barycentrics;
    if (c.has_uv) c.uv = (1.0 - b.x - b.y) * t0.xy + b.x * t1.xy + b.y * t2.xy;
    c.primitive_id = hit.primitive;
    c.global_primitive_id = s.global_primitive;
    c.is_back_face = back;
    s.context = c;
    return s;
}

bool instance_in_range(int instance) { return table_has_entry(instance, instance_count); }
bool has_instance_values() { return (flags & 8u) != 0u; }

float emissivity_of_instance(int instance) {
    return (flags & 16u) != 0u && instance_in_range(instance)
               ? min(max(instance_emissivity[instance], 0.0), 1.0)
               : kDefaultEmissivity;
}

// A temperature that does not emit (emitting_temperature) gives none.
float emission(float emissivity, float temperature) {
    if (!emitting_temperature(temperature)) return 0.0;
    return kStefanBoltzmann * emissivity * temperature * temperature * temperature * temperature / kPi;
}

// Longwave: a surface emits its instance's radiance when positive, else by
// its primitive's temperature, else nothing but its instance's radiance.
Optics thermal_surface(int instance, int primitive, inout float radiance) {
    const float e_instance = emissivity_of_instance(instance);
    const bool has_lw = has_instance_values() && instance_in_range(instance);
    const float lw = has_lw ? instance_lw[instance] : 0.0;
    if (has_lw && lw > 0.0) {
        radiance += lw;
        return emitter_optics(e_instance);
    }
    if (table_has_entry(primitive, n_primitive_temperatures)) {
        const float e = table_has_entry(primitive, n_primitive_emissivities) ? primitive_emissivities[primitive]
                                                                             : e_instance;
        radiance += emission(e, primitive_temperatures[primitive]);
        return emitter_optics(e);
    }
    if (has_lw) radiance += lw;
    return emitter_optics(e_instance);
}

Optics thermal_leaf(int key, inout float radiance) {
    if (has_instance_values() && instance_in_range(key)) radiance += instance_lw[key];
    return emitter_optics(emissivity_of_instance(key));
}

float sky_along(vec3 d, int band) {
    if ((flags & 1u) == 0u) return sky_radiance[band];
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
    const int row = band * 512 + r * 32, row_up = row + 32;
    const float lower = sky_table[row + j] + (sky_table[row + j_next] - sky_table[row + j]) * g;
    const float upper = sky_table[row_up + j] + (sky_table[row_up + j_next] - sky_table[row_up + j]) * g;
    const float radiance = lower + (upper - lower) * f;
    return radiance > 0.0 ? radiance : 0.0;
}

// What reaches a point of the straight segment toward the sun.
struct SunSegment {
    float turbid;
    // the sun in view past the surfaces, as the factor of the direct beam: 1 where no surface hides it, 0 where one
    // does or the segment could not be followed to its end, NaN where the one that hides it cannot be evaluated
    float visibility;
    bool blocked;  // met a surface that bounds no medium
    uint fault;
};

// ---- the walk from the leaf ----

bool scatter(Optics o, vec3 facing, inout Pcg32 rng, inout vec3 direction) {
    const float u = pcg_next_float(rng);
    if (u < o.a) return false;
    direction = sample_cosine_direction(u < o.a + o.r ? facing : -facing, rng);
    return true;
}

// Where a ray along d leaves a scattering point: off the surface hit (ray_offset)
// when `at_surface`, else at the leaf itself.
vec3 leave_point(bool at_surface, TurbidHit hit, vec3 point, vec3 d) {
    return at_surface ? offset_ray_origin(hit.position, hit.position_error, hit.geometric_normal, d) : point;
}

// The radiance a walk from `origin` toward `direction` gathers; with
// `to_sun`, only the segment toward the sun from there, in `toward_sun`.
// Lavapipe inlines every call and every ray query, so the walk and, at each
// scattering point, the straight segment toward the sun run in one loop on
// one walk (the leaf's walk waits in `paused` while the segment runs): the
// tile wrap, the boundary crossing, the surface and its optics stand once.
float sample_ray(int band, inout Pcg32 rng, vec3 origin, float t_min, float lead_in, vec3 direction, TurbidMedia media,
                 vec3 sun, bool to_sun, inout uint fault, out SunSegment toward_sun) {
    toward_sun = SunSegment(1.0, 1.0, false, 0u);
    TurbidWalk w = turbid_walk(kEventSurfaceTie, false, origin, direction);
    walk_restart_off_surface(w);
    w.start_t_min = t_min;  // as walk_start leaves the sample
    w.lead_in = lead_in;
    w.media = media;
    float radiance = 0.0;
    int depth = 0;
    const bool thermal = thermal_mode != 0u;
    // the scattering point: its optics, facing normal, position (the surface
    // hit, `at_surface`, or a leaf of a medium) and the sun's cosine and factor there
    Optics o = invalid_optics();
    vec3 facing = vec3(0.0), point = origin;
    bool at_surface = false, at_segment_end = false;  // a leaf's: collision_at_segment_end
    TurbidHit surface_hit;
    float c = 0.0, f = 0.0;
    // the segment toward the sun, while `segment`
    bool segment = to_sun;
    TurbidWalk paused = w;
    SunSegment t = SunSegment(1.0, 1.0, false, 0u);
    if (to_sun) {
        w = turbid_walk(kEventSurfaceTie, true, origin, sun);
        walk_restart_off_surface(w);
        w.start_t_min = t_min;
        w.lead_in = lead_in;
    }
    w.media = media;
    while (true) {
        int end = -1;  // how the segment ended, while -1 it goes on
        bool scatter_here = false;
        float estimate = 0.0;
        int kind;
        TurbidHit hit;
        TileExit exit;
        int medium = -1, key = -1;
        // The media past a wall, or after a surface on a boundary, at one look-up.
        const bool found = !w.media_owed || walk_find_media(w, turbid_look_back(w.origin));
        if (!found && !segment) {
            fault = w.fault;
            return 0.0;
        }
        if (!found) {
            end = kWalkFault;
        } else if (segment) {
            if (w.segments >= kMaxWalkSegments) {
                end = kWalkExhausted;
            } else {
                const TurbidSegment s = walk_next(w);
                const float sigma = w.media.count > 0 ? active_extinction(w.media, w.direction) : 0.0;
                if (s.end == kSegmentOpen && sigma > 0.0) {
                    end = kWalkBlockedOpen;
                } else {
                    if (w.media.count > 0) {
                        t.turbid *= exp(-sigma * (s.len + s.lead_in));
                        if (t.turbid < 1e-6) {
                            t.turbid = 0.0;
                            end = kWalkStopped;
                        }
                    }
                    if (end < 0 && s.end == kSegmentOpen) end = kWalkLeftScene;
                }
                kind = s.end == kSegmentTileExit ? kEventTileExit
                       : s.end == kSegmentBoundary ? kEventBoundary
                                                   : kEventSurface;
                hit = s.hit;
                exit = s.exit;
                medium = s.medium;
                key = s.hit.instance;
            }
        } else {
            if (depth >= int(max_depth)) return radiance;
            const TransportEvent e = next_transport_event(w, rng);
            if (e.kind == kEventEscape) return radiance + sky_along(w.direction, band);
            kind = e.kind;
            hit = e.hit;
            exit = e.exit;
            medium = e.medium;
            key = e.boundary_key;
            point = e.position;
            at_segment_end = e.at_segment_end;
        }
        if (end < 0) {
            if (kind == kEventTileExit) {
                walk_wrap_position(w, exit);
                w.media_owed = true;
                if (w.stopped) {
                    // A walk the stop word ended adds nothing: the call stops.
                    if (!segment) {
                        fault = w.fault;
                        return 0.0;
                    }
                    end = kWalkStopped;
                }
            } else if (kind == kEventBoundary) {
                if (!walk_cross(w, medium, key, hit.position)) {
                    if (!segment) return radiance;
                    end = w.fault != 0u ? kWalkFault : kWalkSetFull;
                } else if (!segment) {
                    ++depth;
                }
            } else {
                int material;
                FieldContext context;
                Optics m = invalid_optics();
                vec3 n = vec3(0.0);
                bool back = false;
                if (kind == kEventSurface) {
                    // a surface toward the sun needs no shading normal
                    const SurfacePoint p = surface_point(hit, w.direction, band, !segment);
                    if (thermal && !segment) m = thermal_surface(hit.instance, p.global_primitive, radiance);
                    material = p.material;
                    context = p.context;
                    n = p.normal;
                    if (segment) {
                        t.blocked = true;
                    } else {
                        point = hit.position;
                        at_surface = true;
                        surface_hit = hit;
                    }
                } else {
                    if (!medium_in_table(medium)) {
                        fault = kActiveMediumOutsideTable;
                        return 0.0;
                    }
                    const vec3 leaf = sample_leaf_normal(medium_leaf_angle_type(medium), w.direction, rng);
                    back = dot3(leaf, w.direction) > 0.0;
                    n = back ? -leaf : leaf;
                    at_surface = false;
                    if (thermal) m = thermal_leaf(key, radiance);
                    // a leaf of the medium: normal +z, no texture coordinates, no primitive
                    material = medium_material(medium);
                    context = field_context_at(point, band, band_wavelength(band));
                    context.is_back_face = back;
                }
                if (segment || !thermal) m = material_optics(material, context);
                if (segment) {
                    // a surface met toward the sun is a shadow: the sun a translucent one
                    // transmits reaches the walks that meet it, once; its optics only mark
                    // the light unknown where they cannot be evaluated
                    t.visibility = optics_valid(m) ? 0.0 : nan_value();
                    end = kWalkStopped;
                } else {
                    if (!optics_valid(m)) return nan_value();
                    o = m;
                    facing = n;
                    // the sun scattered toward the walk here
                    c = 0.0;
                    f = 0.0;
                    bool trace = false;
                    if (sun_irradiance[band] > 0.0) {
                        c = dot3(sun, facing);
                        if (abs(c) > 0.0) {
                            f = c > 0.0 ? o.r : o.t;
                            trace = f > 0.0;
                        }
                    }
                    if (trace) {
                        paused = w;
                        w = turbid_walk(kEventSurfaceTie, true, leave_point(at_surface, surface_hit, point, sun), sun);
                        if (at_surface) walk_leave_surface(w, surface_hit.position, surface_hit.geometric_normal);
                        else walk_restart_off_surface(w);
                        w.media = paused.media;
                        t = SunSegment(1.0, 1.0, false, 0u);
                        segment = true;
                    } else {
                        scatter_here = true;
                    }
                }
            }
        }
        if (end >= 0) {
            if (end == kWalkBlockedOpen) t.turbid = 0.0;
            else if (end == kWalkFault) t.fault = w.fault;
            else if (end == kWalkSetFull || end == kWalkExhausted) t.turbid = t.visibility = 0.0;
            fault = t.fault;
            if (to_sun) {
                toward_sun = t;
                return 0.0;
            }
            w = paused;
            segment = false;
            estimate = sun_irradiance[band] * (f * kInvPi) * abs(c) * (t.turbid * t.visibility);
            scatter_here = true;
        }
        if (scatter_here) {
            radiance += estimate;
            if (fault != 0u) return 0.0;
            if (!scatter(o, facing, rng, w.direction)) return radiance;
            w.origin = leave_point(at_surface, surface_hit, point, w.direction);
            if (at_surface) walk_leave_surface(w, surface_hit.position, surface_hit.geometric_normal);
            else walk_restart_off_surface(w);
            bool relook = false;
            if (!at_surface) w.origin = collision_restart(point, w.direction, at_segment_end, relook);
            if (relook && !walk_find_media(w, 0.0)) {
                fault = w.fault;
                return 0.0;
            }
            ++depth;
        }
    }
    return radiance;
}

// leaf_rrt_start_floor: the least step off a sample, 2^-20 of the scene's
// extent, so that a sample at the origin leaves it too.
float scene_extent;
float start_floor() { return scene_extent * (1.0 / 1048576.0); }

// leaf_rrt_on_face_bound: how far from a face a sample may lie and still
// stand on it, 4 floats of its largest coordinate, at least start_floor().
float on_face_bound(vec3 p) { return max((1.0 / 4194304.0) * largest_component(abs(p)), start_floor()); }

// The closest face from `origin` along d up to t_max: its distance, or a
// negative one for none, and its unit normal and whether it bounds a medium.
float probe_face(vec3 origin, vec3 d, float t_max, out vec3 n, out bool wall) {
    n = vec3(0.0, 0.0, 1.0);
    wall = false;
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene, gl_RayFlagsOpaqueEXT, 0xFF, origin, 0.0, d, t_max);
    while (rayQueryProceedEXT(query)) {
    }
    if (rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionTriangleEXT) return -1.0;
    const int instance = rayQueryGetIntersectionInstanceCustomIndexEXT(query, true);
    vec3 p0, p1, p2, magnitude;
    turbid_world_corners(instance, caller_primitive(instance, rayQueryGetIntersectionPrimitiveIndexEXT(query, true)),
                         rayQueryGetIntersectionObjectToWorldEXT(query, true), p0, p1, p2, magnitude);
    n = normalized(cross(p1 - p0, p2 - p0));
    wall = medium_of_material(turbid_instance_material(instance)) >= 0;
    return rayQueryGetIntersectionTEXT(query, true);
}

// The face a sample stands on, if any (leaf_rrt_sample_face).
struct LeafFace {
    bool found;
    bool wall;  // a medium's
    vec3 normal;  // unit
};

// leaf_rrt_sample_face: a face that probes across the sample at `p`, along
// its unit normal `n` and each axis, from twice on_face_bound behind it to as
// far past it, find within that bound of it.
LeafFace sample_face(vec3 p, vec3 n) {
    LeafFace face = LeafFace(false, false, vec3(0.0, 0.0, 1.0));
    const float on_face = on_face_bound(p);
    const float reach = 2.0 * on_face;
    // One probe in the shader, not four: lavapipe compiles each inlined query.
    [[dont_unroll]] for (int k = 0; k < 4; ++k) {
        const vec3 e = k == 0 ? n : vec3(k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0, k == 3 ? 1.0 : 0.0);
        vec3 normal;
        bool wall;
        const float t = probe_face(p - reach * e, e, 2.0 * reach, normal, wall);
        if (t < 0.0 || !(abs((t - reach) * dot3(e, normal)) <= on_face)) continue;
        face = LeafFace(true, wall, normal);
        break;
    }
    return face;
}

// Where a walk from the sample at `p` of unit normal `n` toward `d` starts
// (leaf_rrt_walk_start): its rays look from a step off it along d, the
// rounding bound of its own coordinates, as a surface is left, at least
// start_floor(); the walk goes from the sample, so its media count over the
// step. A face the sample stands on (`face`, or one a probe from the sample
// along d meets within on_face_bound of it) is left as a surface is
// (walk_leave_surface), and past a medium's wall the media are found again
// there; one clear ahead is met, the rays looking from halfway to it. The
// probe reaches 8 steps, or as far as the line stays within that bound of
// the plane of n. A step across the tile wall starts the walk at the step's
// end, its media found there.
TurbidWalk walk_start(vec3 p, vec3 n, vec3 d, TurbidMedia at_sample, LeafFace face) {
    const float error = max(surface_error(abs(p), d), start_floor());
    const vec3 start = offset_ray_origin(p, error, d, d);
    TurbidWalk w = turbid_walk(kEventSurfaceTie, false, start, d);
    w.media = at_sample;
    walk_restart_off_surface(w);
    if (walk_moved_back_into_tile(w)) {
        walk_find_media(w, 0.0);
        return w;
    }
    w.origin = p;
    if (!face.found) {
        const float step = length(start - p);
        const float on_face = on_face_bound(p);
        vec3 normal;
        bool wall;
        const float t = probe_face(p, d, max(kMaxLeadIn * step, on_face / abs(dot3(d, n))), normal, wall);
        if (t < 0.0) {
            w.start_t_min = step;
            return w;
        }
        if (t * abs(dot3(d, normal)) > on_face) {
            w.start_t_min = 0.5 * t;
            return w;
        }
        face = LeafFace(true, wall, normal);
    }
    w.origin = offset_ray_origin(p, max(surface_error(abs(p), face.normal), start_floor()), face.normal, d);
    walk_leave_surface(w, p, face.normal);
    if (walk_moved_back_into_tile(w) || face.wall) walk_find_media(w, 0.0);
    return w;
}

// The media at sample s: its listed entries (the first 8), or else its own medium under its own key.
TurbidMedia media_at_sample(uint s, int medium, int key) {
    TurbidMedia a = no_turbid_media();
    const int from = active_offsets[s], to = active_offsets[s + 1u];
    if (from < to) {
        for (int k = from; k < to && a.count < kMaxActiveTurbidMedia; ++k) {
            a.medium_ids[a.count] = active_media[k];
            a.instance_ids[a.count] = active_instances[k];
            ++a.count;
        }
    } else if (medium >= 0) {
        a.count = 1;
        a.medium_ids[0] = medium;
        a.instance_ids[0] = key;
    }
    return a;
}

// face absorptance: 1 outside any medium and in longwave (the caller applies
// the leaf's emissivity once).
float face_absorptance(int medium, vec3 p, int band, bool back) {
    if (medium < 0 || thermal_mode != 0u) return 1.0;
    return leaf_optics(medium, p, band, back).a;
}

// One invocation per (band, sample) cell traces the batch's rays in order,
// adding to what the earlier batches left, so the sums are the processor's,
// bit for bit between calls. A failed walk leaves the negated fault word
// (below 2^24) in the cell's absorbed top, and later batches skip the cell.
// leaf_rrt_sunlit_band: the first band the sun lights, -1 for none; its sun
// trace gives the sample's sunlit probability.
int sunlit_band() {
    for (uint b = 0u; b < n_bands; ++b)
        if (sun_irradiance[b] > 0.0) return int(b);
    return -1;
}

void main() {
    leaf_tables.media_count = int(n_media);
    leaf_tables.material_media_count = int(n_material_media);
    leaf_tables.num_repetitions = int(repetitions);
    leaf_tables.tile_width = tile_x;
    leaf_tables.tile_height = tile_y;
    // The scene's heights and extent follow the band wavelengths in the spectral table.
    leaf_tables.min_z = spectral[wavelength_offset + n_bands];
    leaf_tables.max_z = spectral[wavelength_offset + n_bands + 1u];
    scene_extent = spectral[wavelength_offset + n_bands + 2u];
    leaf_tables.extent = scene_extent;
    leaf_tables.has_homogeneous = false;
    leaf_tables.bands = int(n_bands);

    const uint cell = first_cell + (gl_WorkGroupID.y * dispatch_width + gl_WorkGroupID.x) * 64u + gl_LocalInvocationID.x;
    if (cell >= cell_end) return;
    const uint s = cell % n_samples, b = cell / n_samples;
    const int band = int(b);
    const vec3 p = sample_positions[s].xyz;
    const vec3 raw = sample_normals[s].xyz;
    const vec3 normal = (1.0 / sqrt(dot3(raw, raw))) * raw;
    const int medium = sample_media[s];
    const int key = sample_instances[s];
    const TurbidMedia around = media_at_sample(s, medium, key);
    const LeafFace on = sample_face(p, normal);
    const vec3 sun = vec3(sun_x, sun_y, sun_z);
    const float weight = kPi / float(rays_per_sample);
    // [0] the top face, [1] the bottom one; a loop keeps one field evaluation in the shader
    float a_face[2];
    for (int f = 0; f < 2; ++f) a_face[f] = face_absorptance(medium, p, band, f == 1);
    const float a_top = a_face[0], a_bottom = a_face[1];
    // sequence = h * 7919 + 17 and state = s * 1000003 + b * 9176 + i, in 64 bits
    const uvec2 sequence = pcg_add(pcg_mul(uvec2(seed_word, 0u), uvec2(7919u, 0u)), uvec2(17u, 0u));
    const uvec2 base = pcg_add(pcg_mul(uvec2(s, 0u), uvec2(1000003u, 0u)), pcg_mul(uvec2(b, 0u), uvec2(9176u, 0u)));
    const uint e = b * n_samples + s;
    float top_sum = absorbed_top[e], bottom_sum = absorbed_bottom[e];
    if (top_sum < 0.0) return;
    float direct_top_sum = direct_top[e], direct_bottom_sum = direct_bottom[e];
    float sunlit = sunlit_probability[s];
    uint fault = 0u;
    for (uint i = first_ray; i < ray_end && fault == 0u; ++i) {
        Pcg32 rng = pcg_seed(pcg_add(base, uvec2(i, 0u)), sequence);
        // Each ray walks off the top face, then off the bottom one; the first
        // ray of a lit band then traces the sun. One loop, so the walk is
        // inlined once.
        for (int leg = 0; leg < 3; ++leg) {
            const bool to_sun = leg == 2;
            if (to_sun && (i != 0u || !(sun_irradiance[b] > 0.0))) break;
            vec3 d = sun;
            if (!to_sun) d = sample_cosine_direction(leg == 0 ? normal : -normal, rng);
            const TurbidWalk from = walk_start(p, normal, d, around, on);
            if (from.fault != 0u) {
                fault = from.fault;
                break;
            }
            SunSegment t;
            const float radiance =
                sample_ray(band, rng, from.origin, from.start_t_min, from.lead_in, d, from.media, sun, to_sun, fault, t);
            if (fault != 0u) break;
            if (leg == 0) {
                top_sum += radiance * weight * a_top;
                continue;
            }
            if (leg == 1) {
                bottom_sum += radiance * weight * a_bottom;
                continue;
            }
            const float c = dot3(normal, sun);
            const float f = abs(c) * sun_irradiance[b] * t.visibility;
            // The leaf plane itself counts as lighting the upper face (with weight 0).
            const bool upper = c >= 0.0;
            const float a = upper ? a_top : a_bottom;
            if (upper) top_sum += t.turbid * f * a;
            else bottom_sum += t.turbid * f * a;
            if (!t.blocked) {
                if (upper) direct_top_sum += f * a;
                else direct_bottom_sum += f * a;
            }
            sunlit = t.blocked ? 0.0 : t.turbid;
        }
    }
    absorbed_top[e] = fault != 0u ? -float(fault) : top_sum;
    absorbed_bottom[e] = bottom_sum;
    direct_top[e] = direct_top_sum;
    direct_bottom[e] = direct_bottom_sum;
    if (band == sunlit_band() && first_ray == 0u) sunlit_probability[s] = sunlit;
}
