#version 460
// Probe of the surface points and their offsets of ray_geometry.glsl. Case i
// reads items 10i .. 10i + 9 of binding 0: the object corners v0, v1, v2
// (xyz), the barycentrics (xy), the transform's rows (R | t), the unit normal
// and the new ray's direction (xyz), and the origin (xyz) and distance (w) of
// the ray that met the triangle along that direction; it writes items 8i ..
// 8i + 7 of binding 1: the point from the corners and its error bound, the
// magnitudes of the placed and of the world corners, the offset origin, the
// hit point of the ray with its magnitudes, and what a ray along the
// direction leaving the point (instance 1, triangle 2) skips: its own
// triangle, a neighbour met at once beside it (1 bound along the normal)
// continuing the surface or standing across it, and one met 4 bounds off;
// and how far back from the offset origin a walk into media along the
// direction counts the media (x).
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

layout(std430, binding = 0) readonly buffer Inputs { vec4 inputs[]; };
layout(std430, binding = 1) writeonly buffer Outputs { vec4 outputs[]; };

#include "../../../../vulkan/shaders/ray_geometry.glsl"

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (8u * i >= uint(outputs.length())) return;
    const uint at = 10u * i;
    const vec3 v0 = inputs[at].xyz, v1 = inputs[at + 1u].xyz, v2 = inputs[at + 2u].xyz;
    const vec2 uv = inputs[at + 3u].xy;
    const mat4x3 m = transpose(mat3x4(inputs[at + 4u], inputs[at + 5u], inputs[at + 6u]));
    const vec3 n = inputs[at + 7u].xyz, d = inputs[at + 8u].xyz;
    const vec3 p0 = transform_point(m, v0), p1 = transform_point(m, v1), p2 = transform_point(m, v2);
    const vec3 position = barycentric_point(p0, p1, p2, uv);
    const vec3 placed = triangle_magnitude(m, v0, v1, v2);
    const float error = surface_error(placed, n);
    outputs[8u * i] = vec4(position, error);
    outputs[8u * i + 1u] = vec4(placed, 0.0);
    outputs[8u * i + 2u] = vec4(triangle_magnitude(p0, p1, p2), 0.0);
    const vec3 off = offset_ray_origin(position, error, n, d);
    outputs[8u * i + 3u] = vec4(off, 0.0);
    const HitPoint hit = surface_hit_point(inputs[at + 9u].xyz, d, inputs[at + 9u].w, p0, p1, p2, uv, placed);
    outputs[8u * i + 4u] = vec4(hit.position, 0.0);
    outputs[8u * i + 5u] = vec4(hit.magnitude, 0.0);
    const SurfaceDeparture from = SurfaceDeparture(position, n, error, 1, 2);
    const vec3 across = abs(n.z) < 0.9 ? cross(n, vec3(0.0, 0.0, 1.0)) : cross(n, vec3(1.0, 0.0, 0.0));
    const float near = error / abs(dot3(d, n)), far = 4.0 * near;
    outputs[8u * i + 6u] = vec4(departure_skips_identity(from, 1, 2, true) ? 1.0 : 0.0,
                                departure_beside(from, d, near) && departure_continues(from, n) ? 1.0 : 0.0,
                                departure_beside(from, d, near) && departure_continues(from, across) ? 1.0 : 0.0,
                                departure_beside(from, d, far) && departure_continues(from, n) ? 1.0 : 0.0);
    outputs[8u * i + 7u] = vec4(medium_lead_in(position, off, n, d), 0.0, 0.0, 0.0);
}
