// The backward sample of the host renderer over surface scenes: the camera
// ray, closest hits, the registered surface closures (registered_surfaces.glsl,
// of each material's direct parameters or, with SURFACE_FIELDS, of its
// compiled fields), the sun through a shadow ray, the sky forms, path
// continuation and Russian roulette, rule for rule. The stream of a sample
// is the host's pixel stream, so any batching gives the same image.
//
// Included by the ray-query shader (one invocation per pixel, looping over
// the passes of a batch) and the wavefront trace (one invocation per pixel
// and pass). The bands of a path live in a state slot of a work area: per
// group of four bands its throughput, then the sample's radiance. With
// BACKWARD_EMISSION defined, surface_emission.glsl adds the thermal and SIF
// modes; without it the sample is reflected light only.
#extension GL_EXT_ray_query : require
#extension GL_GOOGLE_include_directive : require

#include "pcg32.glsl"
#include "ray_geometry.glsl"
#include "start_clearance.glsl"
#include "table_entry.glsl"

struct MeshInfo {
    uint first_vertex;
    uint first_normal;
    uint first_triangle;
    uint material_id;
};

struct InstanceInfo {
    vec4 rows[3];  // object normals to world: row k gives component k
    uint mesh_id;
    uint mirrored;  // 1 where the transform mirrors
    uint reserved0, reserved1;
};

struct MaterialInfo {
    int type;
    int spectral_offset;
    int compiled_class;
    int energy_policy;  // the constant shaders read the policy in place of the property index
    float params[8];
    uint surface_model_id;
    int closure_kind;  // of the compiled optical property, -1 without one
    int property_index;  // the compiled optical property, -1 without one
    uint direct_parameters;  // 1: closures read the direct parameters (native profile "constant")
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
layout(std430, set = 0, binding = 9) readonly buffer Params { uint words[68]; };
layout(std430, set = 0, binding = 45) buffer ErrorFlags { uint error_flags; };

uint pu(uint offset) { return words[offset / 4u]; }
int pi(uint offset) { return int(words[offset / 4u]); }
float pf(uint offset) { return uintBitsToFloat(words[offset / 4u]); }
vec3 pf3(uint offset) { return vec3(pf(offset), pf(offset + 4u), pf(offset + 8u)); }

int image_width() { return pi(0u); }
int image_height() { return pi(4u); }
int band_count() { return pi(8u); }
int band_groups() { return (band_count() + 3) / 4; }
uint batch_passes() { return pu(12u); }
uint first_pass() { return pu(208u); }
uint total_passes() { return pu(212u); }
uint first_row() { return pu(216u); }
uint batch_rows() { return pu(220u); }
int rr_depth() { return pi(224u); }
uint product_bits() { return pu(240u); }
int max_output_order() { return pi(244u); }
// Row k of the row-major camera_to_world.
vec4 camera_row(int k) { return vec4(pf(48u + 16u * k), pf(52u + 16u * k), pf(56u + 16u * k), pf(60u + 16u * k)); }

// The first primitive of each instance in the scene's primitive order.
layout(std430, set = 0, binding = 10) readonly buffer PrimitiveOffsets { uint instance_primitive_offsets[]; };

// The spectral parameter table ends where the band wavelengths begin.
int spectral_table_size() { return int(pu(164u)); }
float spectral_value(int index) {
    return table_has_entry(index, spectral_table_size()) ? spectral[index] : uintBitsToFloat(0x7FC00000u);
}

// The scene's wavelength of `band`, 0 beyond its list, which fills the
// binding after the table.
float band_wavelength(int band) {
    return table_has_entry(band, spectral.length() - spectral_table_size()) ? spectral[spectral_table_size() + band]
                                                                             : 0.0;
}

#include "registered_surfaces.glsl"
#ifdef SURFACE_FIELDS
#include "backward_surface_fields.glsl"
#endif

const float kThroughputFloor = 9.999999974752427e-7;
const float kSunDiskCosine = 0.99998897;
const float kSunDiskSolidAngle = 6.794e-5;
const float kConeSunDiskFraction = 0.9806097149848938;
const int kRegisteredSurface = 14;
const int kEventSurface = 0;
const int kEventEnvironment = 2;

// ---- path state: throughput and sample radiance of every band ----

// Set by the including shader: the work-area slot of this invocation's path.
uint state_slot;

float throughput(int b) { return STATE_AREA[(state_slot * band_groups() + b / 4) * 2u][b % 4]; }
void set_throughput(int b, float v) { STATE_AREA[(state_slot * band_groups() + b / 4) * 2u][b % 4] = v; }
float sample_value(int b) { return STATE_AREA[(state_slot * band_groups() + b / 4) * 2u + 1u][b % 4]; }

void reset_state(float weight) {
    for (int g = 0; g < band_groups(); ++g) {
        STATE_AREA[(state_slot * band_groups() + g) * 2u] = vec4(weight);
        STATE_AREA[(state_slot * band_groups() + g) * 2u + 1u] = vec4(0.0);
    }
}

// The including shader adds the event products (or nothing).
void tally_products(int band, int event_class, int order, float value);

void tally(int band, int event_class, int order, float value) {
    STATE_AREA[(state_slot * band_groups() + band / 4) * 2u + 1u][band % 4] += value;
    tally_products(band, event_class, order, value);
}

// ---- geometry helpers of the host ----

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

struct Frame {
    vec3 first, second, normal;
};

Frame frame_about(vec3 n) {
    Frame f;
    coordinate_system(n, f.first, f.second);
    f.normal = n;
    return f;
}

vec3 to_world(Frame f, vec3 v) { return v.x * f.first + v.y * f.second + v.z * f.normal; }
vec3 to_local(Frame f, vec3 v) { return vec3(dot(f.first, v), dot(f.second, v), dot(f.normal, v)); }

vec3 normalize3(vec3 v) { return v * (1.0 / sqrt(v.x * v.x + v.y * v.y + v.z * v.z)); }

// ---- scene queries ----

struct SurfaceHit {
    bool hit;
    float t;
    vec3 position;        // from the triangle's corners
    float position_error;  // its rounding bound along the geometric normal
    vec3 geometric_normal;  // facing the ray
    vec3 normal;            // shading normal on the side of the geometric one
    bool back_face;
    bool in_medium;  // a leaf inside a turbid medium: no triangle, the normal drawn
    int material;
    int instance, primitive;  // the instance and its mesh's triangle
#ifdef SURFACE_FIELDS
    HitFields fields;
#endif
};

// The hit of a ray at distance `t` on triangle `primitive` of `instance`.
SurfaceHit surface_hit_at(vec3 origin, vec3 direction, float t, int instance, int primitive, vec2 uv,
                          bool front_face, mat4x3 object_to_world) {
    SurfaceHit h;
    h.hit = true;
    h.in_medium = false;
    h.t = t;
    const bool mirrored = determinant(mat3(object_to_world)) < 0.0;
    h.back_face = front_face == mirrored;
    h.instance = instance;
    h.primitive = primitive;
    const InstanceInfo inst = instances[h.instance];
    const MeshInfo mesh = meshes[inst.mesh_id];
    h.material = int(mesh.material_id);
    const uvec4 tri = triangles[mesh.first_triangle + uint(h.primitive)];
    const vec3 v0 = positions[mesh.first_vertex + tri.x].xyz, v1 = positions[mesh.first_vertex + tri.y].xyz,
               v2 = positions[mesh.first_vertex + tri.z].xyz;
    const vec3 p0 = transform_point(object_to_world, v0), p1 = transform_point(object_to_world, v1),
               p2 = transform_point(object_to_world, v2);
    const HitPoint point =
        surface_hit_point(origin, direction, t, p0, p1, p2, uv, triangle_magnitude(object_to_world, v0, v1, v2));
    h.position = point.position;
    vec3 ng = cross(p1 - p0, p2 - p0);
    ng = length(ng) > 0.0 ? normalize(ng) : vec3(0.0, 0.0, 1.0);
    if (dot(direction, ng) > 0.0) ng = -ng;
    h.geometric_normal = ng;
    h.position_error = surface_error(point.magnitude, ng);
    const vec3 n = (1.0 - uv.x - uv.y) * normals[mesh.first_normal + tri.x].xyz +
                   uv.x * normals[mesh.first_normal + tri.y].xyz + uv.y * normals[mesh.first_normal + tri.z].xyz;
    const vec3 world = vec3(dot(inst.rows[0].xyz, n), dot(inst.rows[1].xyz, n), dot(inst.rows[2].xyz, n));
    h.normal = length(world) > 0.0 ? normalize(world) : ng;
    if (dot(h.normal, ng) < 0.0) h.normal = -h.normal;
#ifdef SURFACE_FIELDS
    h.fields = hit_fields(uint(h.instance), mesh, tri, uint(h.primitive), uv, p0, p1, p2);
#endif
    return h;
}

// The closest hit from `origin` (t_min: kRayTMin from a sensor or a tile
// wall, kOffsetRayTMin from a point off a surface).
SurfaceHit trace_surface(vec3 origin, vec3 direction, float t_min) {
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene, gl_RayFlagsOpaqueEXT, 0xFF, origin, t_min, direction, kRayTMax);
    while (rayQueryProceedEXT(query)) {
    }
    if (rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionTriangleEXT) {
        SurfaceHit h;
        h.hit = false;
        h.t = kRayTMax;
        return h;
    }
    const int instance = rayQueryGetIntersectionInstanceCustomIndexEXT(query, true);
    return surface_hit_at(origin, direction, rayQueryGetIntersectionTEXT(query, true), instance,
                          caller_primitive(instance, rayQueryGetIntersectionPrimitiveIndexEXT(query, true)),
                          rayQueryGetIntersectionBarycentricsEXT(query, true),
                          rayQueryGetIntersectionFrontFaceEXT(query, true),
                          rayQueryGetIntersectionObjectToWorldEXT(query, true));
}

bool occluded(vec3 origin, vec3 direction, float t_min, float t_far) {
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene, gl_RayFlagsOpaqueEXT | gl_RayFlagsTerminateOnFirstHitEXT, 0xFF, origin,
                          t_min, direction, t_far);
    while (rayQueryProceedEXT(query)) {
    }
    return rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT;
}

// ---- periodic tiles ----

float tile_w() { return pf(144u); }
float tile_h() { return pf(148u); }
float scene_max_z() { return pf(152u); }
float scene_min_z() { return pf(236u); }
float scene_extent() { return pf(256u); }
int repetitions() { return pi(156u); }
bool tiled() { return scene_is_tiled(repetitions(), tile_w(), tile_h()); }



// The world normal (unnormalized) of the caller's triangle `primitive` of `instance`.
vec3 triangle_world_normal(int instance, int primitive) {
    const InstanceInfo inst = instances[instance];
    const MeshInfo mesh = meshes[inst.mesh_id];
    const uvec4 tri = triangles[mesh.first_triangle + uint(primitive)];
    const mat4x3 to_world = transpose(mat3x4(inst.rows[0], inst.rows[1], inst.rows[2]));
    const vec3 p0 = transform_point(to_world, positions[mesh.first_vertex + tri.x].xyz),
               p1 = transform_point(to_world, positions[mesh.first_vertex + tri.y].xyz),
               p2 = transform_point(to_world, positions[mesh.first_vertex + tri.z].xyz);
    return cross(p1 - p0, p2 - p0);
}

// occluded for a ray leaving `from`: every candidate but what it skips
// (surface_departure.h) is confirmed.
bool occluded_leaving(vec3 origin, vec3 direction, float t_min, float t_far, SurfaceDeparture from, float travelled,
                      bool own_tile) {
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene, gl_RayFlagsNoOpaqueEXT | gl_RayFlagsTerminateOnFirstHitEXT, 0xFF, origin,
                          t_min, direction, t_far);
    while (rayQueryProceedEXT(query)) {
        if (rayQueryGetIntersectionTypeEXT(query, false) != gl_RayQueryCandidateIntersectionTriangleEXT) continue;
        const int instance = rayQueryGetIntersectionInstanceCustomIndexEXT(query, false);
        const int primitive = caller_primitive(instance, rayQueryGetIntersectionPrimitiveIndexEXT(query, false));
        if (departure_skips_identity(from, instance, primitive, own_tile)) continue;
        if (departure_beside(from, direction, travelled + rayQueryGetIntersectionTEXT(query, false)) &&
            departure_continues(from, triangle_world_normal(instance, primitive)))
            continue;
        rayQueryConfirmIntersectionEXT(query);
    }
    return rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT;
}

// One copy of the scene blocks a ray toward the sun (periodic_shadow_walk).
bool periodic_copy_blocked(vec3 origin, vec3 direction, float t_min, float t_far, bool leaving, SurfaceDeparture from,
                           float travelled, bool own_tile) {
    return leaving ? occluded_leaving(origin, direction, t_min, t_far, from, travelled, own_tile)
                   : occluded(origin, direction, t_min, t_far);
}

// Whether the sun is hidden from `o`, a point off a surface, in the scene and
// its periodic copies.
bool sun_blocked(vec3 o, vec3 d) {
    const SurfaceDeparture none = SurfaceDeparture(o, vec3(0.0, 0.0, 1.0), 0.0, -1, -1);
    return periodic_shadow_walk(repetitions(), tile_w(), tile_h(), scene_min_z(), scene_max_z(), d, o, false, none);
}

// The same from the point `from` leaves, skipping what it skips.
bool sun_blocked_leaving(SurfaceDeparture from, vec3 d) {
    return periodic_shadow_walk(repetitions(), tile_w(), tile_h(), scene_min_z(), scene_max_z(), d, from.position,
                                true, from);
}

// ---- spectra and sky ----

int table_size() { return spectral_table_size(); }
#include "sky_radiance.glsl"

// The value of `band` in the block of one value per band at `offset`, 0
// where the table holds none.
float band_value(int offset, int band) {
    const int at = band_block(offset, band, 1);
    return at >= 0 ? spectral[at] : 0.0;
}

float solar_irradiance(int band) { return band_value(pi(192u), band); }

float sky_radiance(vec3 d, int band) {
    if (pi(44u) >= 0) return directional_sky_radiance(pi(44u), d, band);
    if (pi(204u) >= 0) return hosek_wilkie_radiance(pi(204u), pf3(128u), d, band);
    if (pi(196u) >= 0) return band_value(pi(196u), band);
    return 0.0;
}

// ---- camera ----

vec3 camera_point(float x, float y, float z) {
    return vec3(dot(camera_row(0), vec4(x, y, z, 1.0)), dot(camera_row(1), vec4(x, y, z, 1.0)),
                dot(camera_row(2), vec4(x, y, z, 1.0)));
}

vec3 camera_direction(vec3 d) {
    return vec3(dot(camera_row(0).xyz, d), dot(camera_row(1).xyz, d), dot(camera_row(2).xyz, d));
}

bool fisheye_angle(int projection, float r, float h, out float theta) {
    theta = 0.0;
    if (projection == 0) {
        const float s = 2.0 * r * sin(0.5 * h);
        if (s > 1.0) return false;
        theta = 2.0 * asin(s);
        return true;
    }
    if (projection == 1) {
        theta = 2.0 * r * h;
        return true;
    }
    if (projection == 2) {
        const float s = 2.0 * r * sin(h);
        if (s > 1.0) return false;
        theta = asin(s);
        return true;
    }
    theta = 2.0 * atan(2.0 * r * tan(0.5 * h));
    return true;
}

bool camera_ray(int x, int y, float sx, float sy, out vec3 origin, out vec3 direction) {
    origin = vec3(0.0);
    direction = vec3(0.0);
    const float width = float(image_width()), height = float(image_height());
    const float u = (float(x) + sx) / width - 0.5;
    const float v = (float(y) + sy) / height - 0.5;
    const vec3 camera_origin = vec3(camera_row(0).w, camera_row(1).w, camera_row(2).w);
    const int type = pi(32u);
    const float fov = pf(24u);
    vec3 ray_origin, local;
    if (type == 0) {
        ray_origin = camera_point(u * pf(16u), v * pf(20u), 0.0);
        local = vec3(0.0, 0.0, -1.0);
    } else if (type == 1) {
        const float t = tan(0.5 * fov);
        const float px = 2.0 * u * t * width / height, py = 2.0 * v * t;
        const float inv = 1.0 / sqrt(px * px + py * py + 1.0);
        ray_origin = camera_origin;
        local = vec3(px * inv, py * inv, -inv);
    } else if (type == 3) {
        const float a = tan(u * fov);
        const float inv = 1.0 / sqrt(a * a + 1.0);
        ray_origin = camera_point(0.0, v * pf(20u), 0.0);
        local = vec3(a * inv, 0.0, -inv);
    } else if (type == 4) {
        const float r = sqrt(u * u + v * v);
        const float h = 0.5 * fov;
        float theta;
        if (!fisheye_angle(pi(36u), r, h, theta) || theta > h) return false;
        const float phi = atan(v, u);
        ray_origin = camera_origin;
        local = vec3(sin(theta) * cos(phi), sin(theta) * sin(phi), -cos(theta));
    } else if (type == 6) {
        const float rho = sqrt(sx) * sin(0.5 * fov);
        const float phi = kTwoPi * sy;
        ray_origin = camera_origin;
        local = vec3(rho * cos(phi), rho * sin(phi), -sqrt(max(1.0 - rho * rho, 0.0)));
    } else {
        return false;
    }
    const vec3 d = camera_direction(local);
    const float inv = 1.0 / sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const vec3 world = vec3(d.x * inv, d.y * inv, d.z * inv);
    if (!(dot(world, world) > 0.5)) return false;
    origin = ray_origin;
    direction = world;
    return true;
}

// The cone sensor's direction with the solar disk mixed in; its weight.
float sample_cone_direction(inout Pcg32 rng, vec3 sun, out vec3 direction) {
    const float a = pcg_next_float(rng), b = pcg_next_float(rng), c = pcg_next_float(rng);
    const vec3 axis = normalize3(vec3(-camera_row(0).z, -camera_row(1).z, -camera_row(2).z));
    const float h = 0.5 * pf(24u);
    const float cos_h = cos(h), sin_h = sin(h);
    const bool sun_in_mixture = dot(axis, sun) > cos(h + 0.004696143);
    const float cone_weight = sun_in_mixture ? 0.5 : 1.0;
    vec3 d;
    if (sun_in_mixture && a < 0.5) {
        const float cos_t = 1.0 - b * 1.1026859e-05;
        const float sin_t = sqrt(max(0.0, (1.0 - cos_t) * (1.0 + cos_t)));
        const float phi = kTwoPi * c;
        d = to_world(frame_about(sun), vec3(sin_t * cos(phi), sin_t * sin(phi), cos_t));
    } else {
        const float sin_t = sqrt(b) * sin_h;
        const float phi = kTwoPi * c;
        d = camera_direction(vec3(sin_t * cos(phi), sin_t * sin(phi), -sqrt(max(0.0, 1.0 - sin_t * sin_t))));
    }
    direction = normalize3(d);
    const float cos_v = dot(axis, direction);
    if (!(cos_v > 0.0) || cos_v < cos_h) return 0.0;
    const float sun_pdf = (sun_in_mixture && dot(direction, sun) >= 0.99998897) ? 7216.6943 : 0.0;
    return cos_v / (cone_weight * cos_v / (kPi * sin_h * sin_h) + sun_pdf);
}

// ---- closures and emission ----

#include "thermal_closure.glsl"
#ifdef BACKWARD_EMISSION
#include "emission_tables.glsl"
#endif
#include "backward_closures.glsl"
#ifdef BACKWARD_EMISSION
#include "surface_emission.glsl"
#else
void add_surface_emission(SurfaceHit hit, MaterialInfo m, bool known, int order) {}
#endif

// ---- the sample ----

bool accepts_direct_light(MaterialInfo m, float cosine) {
    if (m.type != kRegisteredSurface) return false;
    const uint model = m.surface_model_id;
    if (model == kSurfaceLambertian || model == kSurfaceRpv || model == kSurfaceWater) return cosine > 0.0;
    if (model == kSurfaceDiffuseTransmitter) return cosine > 0.0 || cosine < 0.0;
    return false;
}

bool registered(int material) {
    return table_has_entry(material, materials.length()) && materials[material].type == kRegisteredSurface &&
           (materials[material].surface_model_id == kSurfaceLambertian ||
            materials[material].surface_model_id == kSurfaceDiffuseTransmitter ||
            materials[material].surface_model_id == kSurfaceRpv || materials[material].surface_model_id == kSurfaceWater);
}

// The sun disk is seen in reflected light only; SIF-only light has no environment.
void add_environment(vec3 sun, vec3 d, bool primary, int order) {
    if (emission_mode() == kSifEmission) return;
    const bool toward_sun = dot(sun, d) >= kSunDiskCosine;
    const bool cone = pi(32u) == 6;
    for (int b = 0; b < band_count(); ++b) {
        float value;
        if (primary && emission_mode() == kReflectedLight) {
            value = toward_sun ? solar_irradiance(b) / kSunDiskSolidAngle * throughput(b) *
                                     (cone ? kConeSunDiskFraction : 1.0)
                               : sky_radiance(d, b) * throughput(b);
        } else {
            value = sky_radiance(d, b) * throughput(b);
            if (primary && cone && toward_sun) value *= kConeSunDiskFraction;
        }
        tally(b, kEventEnvironment, order, value);
    }
}

// Follows the terrain below the primary ray: the ray is moved to end on the
// surface point under where it crosses z = 0, starting where it comes down
// through the scene's `top`; a ray that does not descend stays (the
// processor's transport::follow_terrain).
void follow_terrain(inout vec3 o, vec3 d, float top) {
    if (!(d.z < 0.0)) return;
    const float t0 = -o.z / d.z;
    const vec3 probe = vec3(o.x + t0 * d.x, o.y + t0 * d.y, o.z);
    const SurfaceHit h = trace_surface(probe, vec3(0.0, 0.0, -1.0), kRayTMin);
    if (!h.hit) return;
    const vec3 terrain = vec3(probe.x, probe.y, o.z - h.t);
    const float rise = max(top - terrain.z, 0.0);
    const float magnitude = max(max(abs(terrain.x), abs(terrain.y)), max(abs(terrain.z), abs(top)));
    o = terrain - ((rise + start_clearance(rise, magnitude)) / -d.z) * d;
}

// ---- a scattering vertex: a surface hit, or a leaf inside a turbid medium ----

// The sun's light at a vertex: whether it arrives (`lit`), its direction in
// the vertex frame, the cosine to the normal and the transmittance toward it
// (`transmittance`; BACKWARD_TURBID: below 0 when each band has its own,
// banded_sun_transmittance), tallied as `event_class`.
struct VertexSun {
    bool lit;
    vec3 local;
    float cosine;
    float transmittance;
    int event_class;
};

VertexSun no_vertex_sun() {
    VertexSun v;
    v.lit = false;
    v.local = vec3(0.0);
    v.cosine = 0.0;
    v.transmittance = 0.0;
    v.event_class = kEventSurface;
    return v;
}

#ifdef BACKWARD_TURBID
float banded_sun_transmittance(int band);
#endif

float vertex_sun_transmittance(VertexSun sun, int band) {
#ifdef BACKWARD_TURBID
    if (sun.transmittance < 0.0) return banded_sun_transmittance(band);
#endif
    return sun.transmittance;
}

// At the vertex `hit` of material `m` (`known`: the index is in the table),
// reached along `d`: the sun's light reflected toward the path, tallied
// with `order`, and the next direction drawn from the registered surface
// model (three draws) with the throughput weighted by it, then the roulette
// from `depth` = rr_depth on (one more draw). The sun's term and the lobe
// weights of the sampler (the band-mean reflectance of the side seen and
// transmittance, valid when every band has a closure) come from one closure
// per band: field closures are costly, in run time and in shader size alike.
// False when the path ends there; else `next` is the new direction.
bool scatter_at_vertex(SurfaceHit hit, MaterialInfo m, bool known, vec3 d, VertexSun sun, int order, int depth,
                       inout Pcg32 rng, out vec3 next) {
    next = d;
    const int bands = band_count();
    const Frame frame = frame_about(hit.normal);
    const vec3 wo = to_local(frame, -d);
    const bool is_registered = known && registered(hit.material);
    Closure first = invalid_closure();
    bool weighed = is_registered;
    float reflectance_sum = 0.0, transmittance_sum = 0.0;
    vec3 wi = vec3(0.0, 0.0, 1.0);
    float pdf = 1.0;
    bool alive = false;
    // Two rounds over the bands with one closure site: the sun and the lobe
    // weights from each band's optical closure, then, after the sampler has
    // drawn the next direction, the throughput along it from the optical or
    // (thermal mode) thermal closure. (A run-time flag, not a counter, ends
    // the loop, so the device compiler keeps one copy of the closure.)
    bool lobes = true;
    while (true) {
        const int kind = !lobes && emission_mode() == kThermalEmission ? kThermalClosure : kOpticalClosure;
        const bool evaluates = lobes ? sun.lit : is_registered;
        for (int b = 0; b < bands && (!lobes || sun.lit || is_registered); ++b) {
            const BandClosure c = band_closure(m, hit, b, kind);
            const float f = evaluates ? surface_value(m, hit, c, kind, wo, lobes ? sun.local : wi) : 0.0;
            if (!lobes) {
                const float weight = f * abs(wi.z) / pdf * throughput(b);
                set_throughput(b, weight);
                alive = alive || weight > kThroughputFloor;
                continue;
            }
            if (b == 0) first = c.optical;
            if (sun.lit)
                tally(b, sun.event_class, order,
                      f * throughput(b) * solar_irradiance(b) * sun.cosine * vertex_sun_transmittance(sun, b));
            weighed = weighed && c.optical.valid;
            if (weighed) {
                reflectance_sum += hit.back_face ? c.optical.reflectance_back : c.optical.reflectance_front;
                transmittance_sum += c.optical.transmittance;
            }
        }
        if (!lobes) break;
        lobes = false;
        // The next direction.
        const float r1 = pcg_next_float(rng), r2 = pcg_next_float(rng), r3 = pcg_next_float(rng);
        if (is_registered) {
            Closure c = first;
            if (!c.valid) return false;
            const vec2 weights = vec2(reflectance_sum / float(bands), transmittance_sum / float(bands));
            if (weighed && weights.x + weights.y > 0.0) {
                if (hit.back_face) c.reflectance_back = weights.x;
                else c.reflectance_front = weights.x;
                c.transmittance = weights.y;
            }
            const DirectionSample sampled =
                sample_surface(m.surface_model_id, surface_parameters(m.surface_model_id, c), wo, hit.back_face,
                               wind_tangent(c, hit), r3, r2, r1);
            wi = sampled.wi;
            pdf = sampled.pdf;
            if (pdf < 1e-8 || !(abs(wi.z) > 0.0)) return false;
        }
    }
    if (!alive) return false;
    if (depth >= rr_depth()) {
        float largest = throughput(0);
        for (int b = 1; b < bands; ++b) largest = max(largest, throughput(b));
        const float q = min(max(largest, 0.0), 0.95);
        if (!(q > 0.0)) return false;
        if (pcg_next_float(rng) >= q) return false;
        for (int b = 0; b < bands; ++b) set_throughput(b, throughput(b) / q);
    }
    next = normalize3(to_world(frame, wi));
    return true;
}

// Where the sun can light a surface hit of a material that takes direct
// light from that side (reflected light only); its transmittance is left to
// the caller. The origin of the ray toward the sun, off the surface, in
// `origin`.
VertexSun surface_sun_geometry(SurfaceHit hit, MaterialInfo m, bool known, vec3 sun, out vec3 origin) {
    VertexSun v = no_vertex_sun();
    origin = hit.position;
    const float cos_sun = dot(sun, hit.normal);
    v.lit = emission_mode() == kReflectedLight && known && accepts_direct_light(m, cos_sun) && abs(cos_sun) > 0.0;
    if (!v.lit) return v;
    origin = offset_ray_origin(hit.position, hit.position_error, hit.geometric_normal, sun);
    v.local = to_local(frame_about(hit.normal), sun);
    v.cosine = abs(cos_sun);
    v.transmittance = 1.0;
    return v;
}

// ---- the sample's start ----

// The stream of pixel (x, y) in pass `pass` (the host's pixel stream), two
// draws for the camera ray within the pixel, the terrain following, the cone
// sensor's direction with the throughput set to its weight, and the entry
// into the periodic tile. False when the pixel has no ray in this pass.
bool start_backward_sample(int x, int y, uint pass, out Pcg32 rng, out vec3 o, out vec3 d
#ifdef SURFACE_FIELDS
                           , out CameraDifferentials differentials
#endif
) {
    const int pixel = x + y * image_width();
    // pixel + 1000003 pass and 7919 pass + 1 in 64 bits
    uint high, low;
    umulExtended(pass, 1000003u, high, low);
    const uvec2 initial = pcg_add(uvec2(low, high), uvec2(uint(pixel), 0u));
    umulExtended(pass, 7919u, high, low);
    const uvec2 sequence = pcg_add(uvec2(low, high), uvec2(1u, 0u));
    rng = pcg_seed(initial, sequence);
    const float u1 = pcg_next_float(rng), u2 = pcg_next_float(rng);
    if (!camera_ray(x, y, u1, u2, o, d)) {
#ifdef SURFACE_FIELDS
        differentials.valid = false;
#endif
        return false;
    }
#ifdef SURFACE_FIELDS
    differentials = camera_differentials(x, y, u1, u2, o, d);
#endif
    if (pu(40u) != 0u) follow_terrain(o, d, scene_max_z());
    float weight = 1.0;
    if (pi(32u) == 6) weight = sample_cone_direction(rng, pf3(112u), d);
    reset_state(weight);
    if (tiled()) {
        enter_periodic_tile(o, d, tile_w(), tile_h(), scene_max_z());
#ifdef SURFACE_FIELDS
        differentials.valid = false;
#endif
    }
    return true;
}

// ---- the surface sample ----

// One sample of pixel (x, y) in pass `pass`, into the state slot. False
// when the pixel has no ray in this pass (the sample adds nothing).
bool trace_backward_sample(int x, int y, uint pass) {
    Pcg32 rng;
    vec3 o, d;
#ifdef SURFACE_FIELDS
    CameraDifferentials differentials;
    if (!start_backward_sample(x, y, pass, rng, o, d, differentials)) return false;
#else
    if (!start_backward_sample(x, y, pass, rng, o, d)) return false;
#endif
    const vec3 sun = pf3(112u);
    const int crossings = repetitions();
    const float w = tile_w(), h = tile_h();
    const bool tiling = tiled();
    const float bottom = scene_min_z(), top = scene_max_z();
    // Past the scene's heights every further tile is empty: the ray escapes at
    // once, and a wrap that restarts it there escapes it without the query.
    int depth = 0, hits = 0, crossed = 0;
    float t_min = kRayTMin;  // from the sensor or a tile wall; off a surface kOffsetRayTMin
    const int max_depth = pi(200u);
    while (depth < max_depth) {
        SurfaceHit hit = trace_surface(o, d, t_min);
        if (!hit.hit) {
            if (tiling && tile_walk_goes_on(crossed, crossings, o, d, bottom, top) &&
                wrap_through_tile(o, d, w, h)) {
                if (walk_ends(++crossed)) break;
                if (!leaves_scene_heights(o, d, bottom, top)) {
                    t_min = kRayTMin;
                    continue;
                }
            }
            add_environment(sun, d, depth == 0, hits);
            break;
        }
#ifdef SURFACE_FIELDS
        if (hits == 0) set_first_hit_footprint(differentials, hit.position, hit.geometric_normal, hit.fields);
#endif
        ++hits;
        const bool known = table_has_entry(hit.material, materials.length());
        const MaterialInfo m = materials[known ? hit.material : 0];
        add_surface_emission(hit, m, known, hits);
        vec3 sun_origin;
        VertexSun lit = surface_sun_geometry(hit, m, known, sun, sun_origin);
        lit.lit = lit.lit && !sun_blocked_leaving(
                                 SurfaceDeparture(hit.position, hit.geometric_normal, hit.position_error, hit.instance,
                                                  hit.primitive),
                                 sun);
        vec3 next;
        if (!scatter_at_vertex(hit, m, known, d, lit, hits, depth, rng, next)) break;
        d = next;
        o = offset_ray_origin(hit.position, hit.position_error, hit.geometric_normal, d);
        t_min = kOffsetRayTMin;
        ++depth;
    }
    return true;
}
