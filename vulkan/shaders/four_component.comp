#version 460
// Four-component classification, the processor's classifier step by step:
// per pixel `num_samples` orthographic camera rays (the pixel's own stream,
// two draws each), each seeing sunlit soil, sunlit leaf, shaded soil or
// shaded leaf, or nothing; soil is the terrain instance, every other surface
// leaf. Labels 1-4 name the dominant component (ties to the lower), 0 a
// pixel that saw nothing; the fractions are the shares of all samples.
#extension GL_EXT_ray_query : require
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 8, local_size_y = 8) in;

struct MeshInfo {
    uint first_vertex;
    uint first_normal;
    uint first_triangle;
    uint material_id;
};

struct InstanceInfo {
    vec4 rows[3];  // the instance transform's rows
    uint mesh_id;
    uint reserved[3];
};

layout(set = 0, binding = 0) uniform accelerationStructureEXT scene;
layout(std430, set = 0, binding = 1) readonly buffer Positions { vec4 positions[]; };
layout(std430, set = 0, binding = 2) readonly buffer Triangles { uvec4 triangles[]; };
layout(std430, set = 0, binding = 3) readonly buffer Meshes { MeshInfo meshes[]; };
layout(std430, set = 0, binding = 4) readonly buffer Instances { InstanceInfo instances[]; };
#include "caller_primitive.glsl"
layout(std430, set = 0, binding = 5) writeonly buffer Labels { uint labels[]; };
layout(std430, set = 0, binding = 6) writeonly buffer Fractions { vec4 fractions[]; };
// Where a pixel's samples stand between two sample batches of its row band.
struct PixelProgress {
    ivec4 count;
    uvec2 state;
    uvec2 reserved;
};
layout(std430, set = 0, binding = 7) buffer Progress { PixelProgress progress[]; };

layout(push_constant) uniform Push {
    vec4 camera[3];
    vec3 sun_direction;
    uint pad0;
    int width;
    int height;
    int num_samples;
    int terrain_instance_id;
    float ortho_width;
    float ortho_height;
    int repetitions;
    float tile_x;
    float tile_y;
    float top;
    float bottom;
    // The submission's batch: rows [first_row, row_end), samples
    // [first_sample, sample_end) of each pixel.
    int first_row;
    int row_end;
    int first_sample;
    int sample_end;
};

#include "pcg32.glsl"
#include "ray_geometry.glsl"

const int kSunlitSoil = 0;
const int kSunlitLeaf = 1;
const int kShadedSoil = 2;
const int kShadedLeaf = 3;

bool tiled() { return scene_is_tiled(repetitions, tile_x, tile_y); }

// The instance's transform, its rows (R | t) as columns of the shaders' form.
mat4x3 instance_to_world(InstanceInfo inst) { return transpose(mat3x4(inst.rows[0], inst.rows[1], inst.rows[2])); }

// The world normal (unnormalized) of the caller's triangle `primitive` of `instance`.
vec3 triangle_world_normal(int instance, int primitive) {
    const InstanceInfo inst = instances[instance];
    const MeshInfo mesh = meshes[inst.mesh_id];
    const uvec4 tri = triangles[mesh.first_triangle + uint(primitive)];
    const mat4x3 to_world = instance_to_world(inst);
    const vec3 p0 = transform_point(to_world, positions[mesh.first_vertex + tri.x].xyz),
               p1 = transform_point(to_world, positions[mesh.first_vertex + tri.y].xyz),
               p2 = transform_point(to_world, positions[mesh.first_vertex + tri.z].xyz);
    return cross(p1 - p0, p2 - p0);
}

// Whether anything blocks a ray leaving `from` within (t_min, t_max): every
// candidate but what it skips (surface_departure.h) is confirmed.
bool occluded_leaving(vec3 origin, vec3 direction, float t_min, float t_max, SurfaceDeparture from, float travelled,
                      bool own_tile) {
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene, gl_RayFlagsNoOpaqueEXT | gl_RayFlagsTerminateOnFirstHitEXT, 0xFF, origin,
                          t_min, direction, t_max);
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
    return rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionNoneEXT;
}

// One copy of the scene blocks a ray toward the sun (periodic_shadow_walk);
// every one here leaves a surface.
bool periodic_copy_blocked(vec3 origin, vec3 direction, float t_min, float t_far, bool leaving, SurfaceDeparture from,
                           float travelled, bool own_tile) {
    return occluded_leaving(origin, direction, t_min, t_far, from, travelled, own_tile);
}

// Whether anything lies toward the sun from the point `from` leaves, through
// at most `repetitions` tile walls.
bool in_shadow(vec3 d, SurfaceDeparture from) {
    return periodic_shadow_walk(repetitions, tile_x, tile_y, bottom, top, d, from.position, true, from);
}

// The component a camera ray sees, -1 for nothing.
int sample_component(vec3 origin, vec3 view, vec3 sun) {
    if (tiled()) enter_periodic_tile(origin, view, tile_x, tile_y, top);
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene, gl_RayFlagsOpaqueEXT, 0xFF, origin, kRayTMin, view, kRayTMax);
    while (rayQueryProceedEXT(query)) {
    }
    if (rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionTriangleEXT) return -1;
    const int instance = rayQueryGetIntersectionInstanceCustomIndexEXT(query, true);
    const int primitive = caller_primitive(instance, rayQueryGetIntersectionPrimitiveIndexEXT(query, true));
    const vec2 uv = rayQueryGetIntersectionBarycentricsEXT(query, true);
    const InstanceInfo inst = instances[instance];
    const MeshInfo mesh = meshes[inst.mesh_id];
    const uvec4 tri = triangles[mesh.first_triangle + uint(primitive)];
    const mat4x3 to_world = instance_to_world(inst);
    const vec3 v0 = positions[mesh.first_vertex + tri.x].xyz, v1 = positions[mesh.first_vertex + tri.y].xyz,
               v2 = positions[mesh.first_vertex + tri.z].xyz;
    const vec3 p0 = transform_point(to_world, v0), p1 = transform_point(to_world, v1),
               p2 = transform_point(to_world, v2);
    const HitPoint point = surface_hit_point(origin, view, rayQueryGetIntersectionTEXT(query, true), p0, p1, p2, uv,
                                             triangle_magnitude(to_world, v0, v1, v2));
    // The seen side faces the camera; turned away from the sun it lies in its own shade.
    vec3 n = normalized(cross(p1 - p0, p2 - p0));
    if (dot3(view, n) > 0.0) n = -n;
    const float error = surface_error(point.magnitude, n);
    const bool soil = terrain_instance_id >= 0 && instance == terrain_instance_id;
    const bool lit = dot3(n, sun) > 0.0 && !in_shadow(sun, SurfaceDeparture(point.position, n, error, instance, primitive));
    return lit ? (soil ? kSunlitSoil : kSunlitLeaf) : (soil ? kShadedSoil : kShadedLeaf);
}

void main() {
    const uint x = gl_GlobalInvocationID.x, y = uint(first_row) + gl_GlobalInvocationID.y;
    if (x >= uint(width) || y >= uint(row_end)) return;
    uvec2 pixel;
    umulExtended(y, uint(width), pixel.y, pixel.x);
    pixel = pcg_add(pixel, uvec2(x, 0u));
    const uint p = y * uint(width) + x;
    const uint band_pixel = (y - uint(first_row)) * uint(width) + x;
    const vec3 view = normalized(-vec3(camera[0].z, camera[1].z, camera[2].z));
    const bool view_valid = dot3(view, view) > 0.5;  // false for a zero axis
    const vec3 sun = normalized(sun_direction);
    Pcg32 rng = pixel_stream(pixel);
    int count[4] = int[4](0, 0, 0, 0);
    if (first_sample > 0) {
        const PixelProgress before = progress[band_pixel];
        count = int[4](before.count.x, before.count.y, before.count.z, before.count.w);
        rng.state = before.state;
    }
    for (int s = first_sample; s < sample_end; ++s) {
        const float u1 = pcg_next_float(rng), u2 = pcg_next_float(rng);
        if (!view_valid) continue;
        const float sx = ((float(x) + u1) / float(width) - 0.5) * ortho_width;
        const float sy = ((float(y) + u2) / float(height) - 0.5) * ortho_height;
        const vec3 origin = vec3(camera[0].x * sx + camera[0].y * sy + camera[0].w,
                                 camera[1].x * sx + camera[1].y * sy + camera[1].w,
                                 camera[2].x * sx + camera[2].y * sy + camera[2].w);
        const int c = sample_component(origin, view, sun);
        if (c < 0) continue;
        ++count[c];
    }
    if (sample_end < num_samples) {
        progress[band_pixel] = PixelProgress(ivec4(count[0], count[1], count[2], count[3]), rng.state, uvec2(0u));
        return;
    }
    const int hits = count[0] + count[1] + count[2] + count[3];
    uint label = 0u;
    vec4 shares = vec4(0.0);
    if (hits > 0) {
        int best = 0;
        for (int c = 1; c < 4; ++c)
            if (count[c] > count[best]) best = c;
        label = uint(best + 1);
        const float share = 1.0 / float(num_samples);
        shares = vec4(float(count[0]) * share, float(count[1]) * share, float(count[2]) * share,
                      float(count[3]) * share);
    }
    labels[p] = label;
    fractions[p] = shares;
}
