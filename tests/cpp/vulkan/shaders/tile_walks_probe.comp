#version 460
// Probe of the walks through the tiles of ray_geometry.glsl, walk_stop.glsl
// and microwave_wraps.glsl. Item i holds inputs 4i .. 4i + 3 of binding 0
// and writes (result, copies tested) to item i of binding 1; its kind is
// word x of input 4i:
//   0  walk_ends(y) with the stop word z
//   1  microwave_wrap_limit(y)
//   2  periodic_shadow_walk with the stop word y, count z; input 4i + 1 the
//      origin and the tile's x size, 4i + 2 the direction and its y size,
//      4i + 3 the scene's bottom and top: whether a copy blocks the ray, each
//      copy a roof over [2, 4] x [2, 4] at height 1 of its tile.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

layout(std430, binding = 0) readonly buffer Inputs { uvec4 inputs[]; };
layout(std430, binding = 1) writeonly buffer Outputs { uvec2 outputs[]; };

uint probe_word = 0u;
#define WALK_STOP_WORD probe_word
#include "../../../../vulkan/shaders/ray_geometry.glsl"
#include "../../../../vulkan/shaders/microwave_wraps.glsl"

uint copies_tested = 0u;

bool periodic_copy_blocked(vec3 o, vec3 d, float t_min, float t_far, bool leaving, SurfaceDeparture from,
                           float travelled, bool own_tile) {
    ++copies_tested;
    const float t = (1.0 - o.z) / d.z;
    if (!(t > t_min && t < t_far)) return false;
    const vec3 p = o + t * d;
    return p.x >= 2.0 && p.x <= 4.0 && p.y >= 2.0 && p.y <= 4.0;
}

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= uint(outputs.length())) return;
    const uvec4 head = inputs[4u * i];
    uint result = 0u;
    if (head.x == 0u) {
        probe_word = head.z;
        result = walk_ends(int(head.y)) ? 1u : 0u;
    } else if (head.x == 1u) {
        result = uint(microwave_wrap_limit(int(head.y)));
    } else {
        probe_word = head.y;
        const vec4 o = uintBitsToFloat(inputs[4u * i + 1u]), d = uintBitsToFloat(inputs[4u * i + 2u]);
        const vec4 heights = uintBitsToFloat(inputs[4u * i + 3u]);
        const SurfaceDeparture none = SurfaceDeparture(o.xyz, vec3(0.0, 0.0, 1.0), 0.0, -1, -1);
        result = periodic_shadow_walk(int(head.z), o.w, d.w, heights.x, heights.y, d.xyz, o.xyz, false, none) ? 1u : 0u;
    }
    outputs[i] = uvec2(result, copies_tested);
}
