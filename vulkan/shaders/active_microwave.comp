#version 460
// The microwave wavefront pass (vulkan/microwave_wavefront.h holds what it
// computes): stage 0 traces each ray to its first surface, stage 1 reads the
// surface's response row at the incidence cosine, stage 2 adds the sky and
// the atmosphere. The per-ray state carries the ray from stage to stage.
#extension GL_EXT_ray_query : require
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

#include "linear_index.glsl"

struct Primitive {
    vec4 normal;
    int material;
    uint reserved0, reserved1, reserved2;
};

// 40 words per ray.
struct RayState {
    uint hit;
    int soil;      // -1: no soil response
    float mu;      // incidence cosine
    float mu_z;    // vertical cosine of the ray
    vec4 row;      // the surface's response row
    uint reserved[32];
};

layout(set = 0, binding = 0) uniform accelerationStructureEXT scene;
layout(std430, set = 0, binding = 1) readonly buffer Origins { vec4 origins[]; };
layout(std430, set = 0, binding = 2) readonly buffer Directions { vec4 directions[]; };
layout(std430, set = 0, binding = 3) readonly buffer Primitives { Primitive primitives[]; };
layout(std430, set = 0, binding = 4) readonly buffer InstanceOffsets { int instance_offsets[]; };
layout(std430, set = 0, binding = 5) readonly buffer MaterialMap { int material_map[]; };
layout(std430, set = 0, binding = 6) readonly buffer PassiveSoil { float passive_soil[]; };
layout(std430, set = 0, binding = 7) readonly buffer ActiveSoil { float active_soil[]; };
layout(std430, set = 0, binding = 18) buffer States { RayState states[]; };
layout(std430, set = 0, binding = 19) writeonly buffer Results { vec4 results[]; };

layout(push_constant) uniform Push {
    uint ray_count;
    uint stage;
    uint active_mode;
    int max_depth;
    int soil_count;
    int vegetation_count;
    int response_table_size;
    uint zero0;
    int repetition_count;
    uint groups_x;
    int trunk_count;
    uint zero1;
    float air_temperature;
    float atmosphere_tau;
    float scene_x_size;
    float scene_y_size;
} pc;

const float kCosmicBackground = 2.725;

void trace(uint i) {
    const vec3 d = directions[i].xyz;
    const float len = length(d);
    RayState s;
    s.hit = 0u;
    s.soil = -1;
    s.mu = 0.0;
    s.mu_z = len > 0.0 ? min(abs(d.z) / len, 1.0) : 0.0;
    s.row = vec4(0.0);
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene, gl_RayFlagsOpaqueEXT, 0xFF, origins[i].xyz, 1e-4, d, 1e30);
    while (rayQueryProceedEXT(query)) {
    }
    if (rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT) {
        const int instance = rayQueryGetIntersectionInstanceCustomIndexEXT(query, true);
        const int primitive = instance_offsets[instance] + rayQueryGetIntersectionPrimitiveIndexEXT(query, true);
        const Primitive p = primitives[primitive];
        const int mapped = material_map[p.material];
        s.hit = 1u;
        s.soil = mapped >= 0 && mapped < pc.soil_count ? mapped : -1;
        s.mu = len > 0.0 ? min(abs(dot(d, p.normal.xyz)) / len, 1.0) : 0.0;
    }
    states[i] = s;
}

float soil_value(uint at) { return pc.active_mode != 0u ? active_soil[at] : passive_soil[at]; }

// The soil row at the incidence cosine, linear between the nodes
// cos_k = k / (R - 1) around it.
void respond(uint i) {
    if (states[i].hit == 0u || states[i].soil < 0) return;
    const int nodes = pc.response_table_size;
    const float x = states[i].mu * float(nodes - 1);
    const int k = min(int(floor(x)), nodes - 2);
    const float f = x - float(k);
    const uint first = uint((states[i].soil * nodes + k) * 4);
    vec4 row;
    for (int c = 0; c < 4; ++c)
        row[c] = (1.0 - f) * soil_value(first + uint(c)) + f * soil_value(first + 4u + uint(c));
    states[i].row = row;
}

void finish(uint i) {
    const RayState s = states[i];
    const float tau = pc.atmosphere_tau;
    const float t = tau > 0.0 ? (s.mu_z > 0.0 ? exp(-tau / s.mu_z) : 0.0) : 1.0;
    const float sky = kCosmicBackground * t + pc.air_temperature * (1.0 - t);
    vec4 out_value = vec4(0.0);
    if (pc.active_mode != 0u) {
        if (s.hit != 0u && s.soil >= 0) out_value = s.row * (t * t);
    } else if (s.hit == 0u) {
        out_value = vec4(sky, sky, 0.0, 0.0);
    } else if (s.soil >= 0) {
        const float emitted = pc.air_temperature * (1.0 - t);
        out_value = vec4((s.row.x + s.row.z * sky) * t + emitted, (s.row.y + s.row.w * sky) * t + emitted, s.row.z,
                         s.row.w);
    }
    results[i] = out_value;
}

void main() {
    const uint i = linear_invocation_index();
    if (i >= pc.ray_count) return;
    if (pc.stage == 0u) {
        trace(i);
    } else if (pc.stage == 1u) {
        respond(i);
    } else {
        finish(i);
    }
}
