#version 460
// Probe of the surface points and their offsets of ray_geometry.glsl. Case i
// reads items 9i .. 9i + 8 of binding 0: the object corners v0, v1, v2 (xyz),
// the barycentrics (xy), the transform's rows (R | t), the unit normal and the
// new ray's direction (xyz); it writes items 4i .. 4i + 3 of binding 1: the
// point and its error bound, the magnitudes of the placed and of the world
// corners, and the offset origin.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

layout(std430, binding = 0) readonly buffer Inputs { vec4 inputs[]; };
layout(std430, binding = 1) writeonly buffer Outputs { vec4 outputs[]; };

#include "../../../../vulkan/shaders/ray_geometry.glsl"

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (4u * i >= uint(outputs.length())) return;
    const uint at = 9u * i;
    const vec3 v0 = inputs[at].xyz, v1 = inputs[at + 1u].xyz, v2 = inputs[at + 2u].xyz;
    const vec2 uv = inputs[at + 3u].xy;
    const mat4x3 m = transpose(mat3x4(inputs[at + 4u], inputs[at + 5u], inputs[at + 6u]));
    const vec3 n = inputs[at + 7u].xyz, d = inputs[at + 8u].xyz;
    const vec3 p0 = transform_point(m, v0), p1 = transform_point(m, v1), p2 = transform_point(m, v2);
    const vec3 position = barycentric_point(p0, p1, p2, uv);
    const vec3 placed = triangle_magnitude(m, v0, v1, v2);
    const float error = surface_error(placed, n);
    outputs[4u * i] = vec4(position, error);
    outputs[4u * i + 1u] = vec4(placed, 0.0);
    outputs[4u * i + 2u] = vec4(triangle_magnitude(p0, p1, p2), 0.0);
    outputs[4u * i + 3u] = vec4(offset_ray_origin(position, error, n, d), 0.0);
}
