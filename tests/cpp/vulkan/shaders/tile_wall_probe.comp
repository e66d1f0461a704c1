#version 460
// Probe of the tile wall rule of ray_geometry.glsl: item i of binding 0 holds
// the bits of (origin xyz, tile width), (direction xyz, tile height) and
// (scene top, 0, 0, 0); item i of binding 1 receives 28 words: the exit (t,
// axis), the wrapped point (xyz), the restart's origin (xyz) and distance,
// the entered camera origin (xyz), the walked origin (xyz), the walked
// distance along the ray and the exit's tie; a walk through media's wrapped
// point (xyz), its skipping ray's start from there (xyz, plane reach, lift),
// the line distance and whether that ray passes over a boundary met 0.37 of
// the tile width on with normal (0.3, 0, 0.95) (crossed there, or a wall),
// and the boundary's half of the tie.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

layout(std430, binding = 0) readonly buffer Inputs { uvec4 inputs[]; };
layout(std430, binding = 1) writeonly buffer Outputs { uint outputs[]; };

#include "../../../../vulkan/shaders/ray_geometry.glsl"

void main() {
    const uint i = gl_GlobalInvocationID.x, n = uint(outputs.length()) / 28u;
    if (i >= n) return;
    const vec4 a = uintBitsToFloat(inputs[3u * i]), b = uintBitsToFloat(inputs[3u * i + 1u]);
    const float top = uintBitsToFloat(inputs[3u * i + 2u].x);
    const vec3 o = a.xyz, d = b.xyz;
    float t;
    int axis;
    periodic_tile_exit(o, d, a.w, b.w, t, axis);
    vec3 wrapped = o;
    if (axis >= 0) wrap_periodic_position(wrapped, d, axis, t, a.w, b.w);
    vec3 restarted = wrapped;
    const float back = tile_wall_restart(restarted, d);
    vec3 entered = o;
    enter_periodic_tile(entered, d, a.w, b.w, top);
    vec3 walked = o;
    wrap_through_tile(walked, d, a.w, b.w);
    vec3 lined = o;
    const float along = axis >= 0 ? wrap_onto_ray_line(lined, d, axis, t, a.w, b.w) : 0.0;
    const float tie = tile_exit_tie(o, d, t);
    const uint[17] words = uint[17](floatBitsToUint(t), uint(axis), floatBitsToUint(wrapped.x),
                                    floatBitsToUint(wrapped.y), floatBitsToUint(wrapped.z),
                                    floatBitsToUint(restarted.x), floatBitsToUint(restarted.y),
                                    floatBitsToUint(restarted.z), floatBitsToUint(back), floatBitsToUint(entered.x),
                                    floatBitsToUint(entered.y), floatBitsToUint(entered.z), floatBitsToUint(walked.x),
                                    floatBitsToUint(walked.y), floatBitsToUint(walked.z), floatBitsToUint(along),
                                    floatBitsToUint(tie));
    for (uint k = 0u; k < 17u; ++k) outputs[28u * i + k] = words[k];
    vec3 media_wall = o;
    if (axis >= 0) wrap_onto_opposite_wall(media_wall, d, axis, t, a.w, b.w);
    const float e = crossing_look_back(media_wall, look_back_floor(max(a.w, b.w)));
    float reach, lift;
    const vec3 start = skip_start(media_wall, d, e, reach, lift);
    const vec3 normal = normalized(vec3(0.3, 0.0, 0.95));
    const float along_t = 0.37 * a.w;
    const uint[11] more = uint[11](floatBitsToUint(media_wall.x), floatBitsToUint(media_wall.y),
                                   floatBitsToUint(media_wall.z), floatBitsToUint(start.x), floatBitsToUint(start.y),
                                   floatBitsToUint(start.z), floatBitsToUint(reach), floatBitsToUint(lift),
                                   floatBitsToUint(line_distance(along_t, normal, d, lift)),
                                   (off_line_skips(start, lift, reach, media_wall, d, e, along_t, normal, true) ? 1u : 0u) |
                                       (off_line_skips(start, lift, reach, media_wall, d, e, along_t, normal, false) ? 2u : 0u),
                                   floatBitsToUint(boundary_wall_tie(tie)));
    for (uint k = 0u; k < 11u; ++k) outputs[28u * i + 17u + k] = more[k];
}
