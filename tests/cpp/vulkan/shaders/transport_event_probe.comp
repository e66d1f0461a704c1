#version 460
// Probe of transport_events.glsl: per ray of the input, the walk's media
// found at the origin and then the next transport event in the ray's pixel
// stream, written as words for the host to compare with its own event.
#extension GL_EXT_ray_query : require
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 8) in;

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
    uint reserved1, reserved2;
};

layout(set = 0, binding = 0) uniform accelerationStructureEXT scene;
layout(std430, set = 0, binding = 1) readonly buffer Positions { vec4 positions[]; };
layout(std430, set = 0, binding = 2) readonly buffer Triangles { uvec4 triangles[]; };
layout(std430, set = 0, binding = 3) readonly buffer Meshes { MeshInfo meshes[]; };
layout(std430, set = 0, binding = 4) readonly buffer Instances { InstanceInfo instances[]; };
#include "../../../../vulkan/shaders/caller_primitive.glsl"
layout(std430, set = 0, binding = 5) readonly buffer Media { uint media_words[]; };
layout(std430, set = 0, binding = 6) readonly buffer MediumIds { int material_media[]; };
// media, materials, repetitions, tile width, tile height, min z, max z, rays
layout(std430, set = 0, binding = 7) readonly buffer Params { uint words[]; };
// Per ray: origin, direction.
layout(std430, set = 0, binding = 8) readonly buffer Rays { vec4 rays[]; };
layout(std430, set = 0, binding = 9) buffer Out { uint outputs[]; };

#include "../../../../vulkan/shaders/pcg32.glsl"
#include "../../../../vulkan/shaders/ray_geometry.glsl"
#include "../../../../vulkan/shaders/turbid_media.glsl"
#include "../../../../vulkan/shaders/turbid_walk.glsl"
#include "../../../../vulkan/shaders/transport_events.glsl"

uint turbid_medium_word(int medium, int word) { return media_words[medium * 101 + word]; }

TurbidSceneTables turbid_scene_tables() {
    TurbidSceneTables t;
    t.media_count = int(words[0]);
    t.material_media_count = int(words[1]);
    t.num_repetitions = int(words[2]);
    t.tile_width = uintBitsToFloat(words[3]);
    t.tile_height = uintBitsToFloat(words[4]);
    t.min_z = uintBitsToFloat(words[5]);
    t.max_z = uintBitsToFloat(words[6]);
    t.extent = uintBitsToFloat(words[8]);
    t.has_homogeneous = false;
    t.bands = 1;
    return t;
}
int turbid_material_medium(int material) { return material_media[material]; }
float turbid_spectral_value(int index) { return 0.0; }
#include "../../../../vulkan/shaders/instance_mesh_lookup.glsl"

// kind, distance, position x y z, medium, boundary key, tile axis, the stream's next word
const uint kStride = 9u;

void main() {
    const uint ray = gl_GlobalInvocationID.x;
    if (ray >= words[7]) return;
    TurbidWalk w = turbid_walk(kEventSurfaceTie, false, rays[2u * ray].xyz, rays[2u * ray + 1u].xyz);
    const uint base = ray * kStride;
    if (!walk_find_media(w, 0.0)) {
        outputs[base] = 0xFFFFFFFFu;
        return;
    }
    Pcg32 rng = pixel_stream(uvec2(ray, 0u));
    const TransportEvent e = next_transport_event(w, rng);
    outputs[base] = uint(e.kind);
    outputs[base + 1u] = floatBitsToUint(e.distance);
    outputs[base + 2u] = floatBitsToUint(e.position.x);
    outputs[base + 3u] = floatBitsToUint(e.position.y);
    outputs[base + 4u] = floatBitsToUint(e.position.z);
    outputs[base + 5u] = uint(e.medium);
    outputs[base + 6u] = uint(e.boundary_key);
    outputs[base + 7u] = uint(e.exit.axis);
    outputs[base + 8u] = pcg_next_u32(rng);
}
