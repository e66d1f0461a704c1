#version 460
// Closest-hit trace: one ray per invocation against the scene's top level.
// Records are those of the host (32 bytes each); a miss reports t = t_max,
// instance and primitive -1, and counts as a front face.
#extension GL_EXT_ray_query : require

layout(local_size_x = 64) in;

struct TraceRay {
    vec3 origin;
    float t_min;
    vec3 direction;
    float t_max;
};

struct TraceHit {
    float t;
    int instance_index;
    int primitive_index;
    uint hit;
    float u;
    float v;
    uint front_face;
    uint reserved;
};

layout(set = 0, binding = 0) uniform accelerationStructureEXT scene;
layout(std430, set = 0, binding = 1) readonly buffer Rays { TraceRay rays[]; };
layout(std430, set = 0, binding = 2) writeonly buffer Hits { TraceHit hits[]; };
layout(push_constant) uniform Push { uint ray_count; };

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= ray_count) return;
    const TraceRay r = rays[i];
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene, gl_RayFlagsOpaqueEXT, 0xFF, r.origin, r.t_min, r.direction, r.t_max);
    while (rayQueryProceedEXT(query)) {
    }
    TraceHit h = TraceHit(r.t_max, -1, -1, 0u, 0.0, 0.0, 1u, 0u);
    if (rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT) {
        const vec2 uv = rayQueryGetIntersectionBarycentricsEXT(query, true);
        // Facing is decided in object space; a mirroring instance turns the
        // world-space winding over, and the host's facing is the world one.
        const mat4x3 object_to_world = rayQueryGetIntersectionObjectToWorldEXT(query, true);
        const bool mirrored = determinant(mat3(object_to_world)) < 0.0;
        const bool front = rayQueryGetIntersectionFrontFaceEXT(query, true) != mirrored;
        h = TraceHit(rayQueryGetIntersectionTEXT(query, true), rayQueryGetIntersectionInstanceCustomIndexEXT(query, true),
                     rayQueryGetIntersectionPrimitiveIndexEXT(query, true), 1u, uv.x, uv.y, front ? 1u : 0u, 0u);
    }
    hits[i] = h;
}
