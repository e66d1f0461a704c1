#version 460
// Probe: per ray of the input, the turbid walk's answers (media containing
// the origin, transmittance, first segment, sun path, visibility, combined
// free path, leaf normal), written as words for the host to compare with its own walk.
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
layout(std430, set = 0, binding = 7) readonly buffer Spectral { float spectral[]; };
// media, materials, repetitions, tile width, tile height, min z, max z, homogeneous, bands, rays, spectral size
layout(std430, set = 0, binding = 8) readonly buffer Params { uint words[]; };
// Per ray: (origin, band), (direction, 0).
layout(std430, set = 0, binding = 9) readonly buffer Rays { vec4 rays[]; };
layout(std430, set = 0, binding = 10) buffer Out { uint outputs[]; };

#include "../../../../vulkan/shaders/pcg32.glsl"
#include "../../../../vulkan/shaders/ray_geometry.glsl"
#include "../../../../vulkan/shaders/leaf_normal_sampling.glsl"
#include "../../../../vulkan/shaders/turbid_media.glsl"
#include "../../../../vulkan/shaders/turbid_walk.glsl"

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
    t.extent = uintBitsToFloat(words[11]);
    t.has_homogeneous = words[7] != 0u;
    t.bands = int(words[8]);
    return t;
}
int turbid_material_medium(int material) { return material_media[material]; }
float turbid_spectral_value(int index) { return index >= 0 && index < int(words[10]) ? spectral[index] : 0.0; }
#include "../../../../vulkan/shaders/instance_mesh_lookup.glsl"

const uint kStride = 52u;
// The straight walks (transmittance, sun path, visibility) count this much of
// their media behind the origin, as a walk leaving a surface does.
const float kProbeLeadIn = 0.25;

void put(uint base, uint k, uint v) { outputs[base + k] = v; }
void putf(uint base, uint k, float v) { outputs[base + k] = floatBitsToUint(v); }

void main() {
    const uint ray = gl_GlobalInvocationID.x;
    if (ray >= words[9]) return;
    const vec3 origin = rays[2u * ray].xyz;
    const int band = int(rays[2u * ray].w);
    const vec3 direction = rays[2u * ray + 1u].xyz;
    const uint base = ray * kStride;

    // A leaf of angle type ray % 6 met along the ray, in the ray's pixel stream; then the stream's next word.
    Pcg32 rng = pixel_stream(uvec2(ray, 0u));
    const vec3 leaf = sample_leaf_normal(int(ray % 6u), direction, rng);
    putf(base, 48u, leaf.x);
    putf(base, 49u, leaf.y);
    putf(base, 50u, leaf.z);
    put(base, 51u, pcg_next_u32(rng));

    TurbidMedia found;
    const uint code = turbid_media_containing(origin, direction, 0.0, found);
    put(base, 0u, code);
    put(base, 1u, uint(found.count));
    for (int k = 0; k < kMaxActiveTurbidMedia; ++k) {
        put(base, 2u + uint(k), uint(k < found.count ? found.medium_ids[k] : -1));
        put(base, 10u + uint(k), uint(k < found.count ? found.instance_ids[k] : -1));
    }
    if (code != 0u) return;

    uint fault = 0u;
    putf(base, 18u, turbid_transmittance(origin, kProbeLeadIn, direction, fault));
    put(base, 19u, fault);

    TurbidWalk w = turbid_walk(kEventSurfaceTie, false, origin, direction);
    w.media = found;
    const TurbidSegment s = walk_next(w);
    put(base, 20u, uint(s.end));
    putf(base, 21u, s.len);
    put(base, 22u, uint(s.medium));

    // The found media as the observation, each entered 0.5 before the origin.
    TurbidMedia observation = found;
    for (int k = 0; k < found.count; ++k) observation.path_lengths[k] = 0.5;
    const TurbidSunPath path = trace_turbid_sun_path(direction, true, observation, band, origin, found, kProbeLeadIn);
    putf(base, 23u, path.optical_depth);
    put(base, 24u, path.blocked ? 1u : 0u);
    put(base, 25u, path.fault);
    for (int k = 0; k < kMaxActiveTurbidMedia; ++k) {
        putf(base, 26u + uint(k), path.slot_distance[k]);
        putf(base, 34u + uint(k), path.slot_optical_depth[k]);
    }
    const TurbidVisibility v =
        turbid_visibility(direction, origin, band, found, true, observation, normalize(vec3(0.3, -0.2, 1.0)),
                          kProbeLeadIn);
    putf(base, 42u, v.plain);
    putf(base, 43u, v.hotspot);
    put(base, 44u, v.fault | (v.blocked ? 0x80000000u : 0u));
    const CombinedFreePath free_path = sample_combined_free_path(turbid_scene_tables().media_count, found, direction, 0.3, 0.6);
    putf(base, 45u, free_path.distance);
    put(base, 46u, uint(free_path.medium_id));
    putf(base, 47u, free_path.sigma_total);
}
