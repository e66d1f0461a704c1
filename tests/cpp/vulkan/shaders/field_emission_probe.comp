#version 460
// Probe of field_emission.glsl: one invocation per case, at the case's
// shading point (no texture coordinates), writing four floats: for a thermal
// case valid, temperature, sunlit and shaded temperature, then the
// emissivity and split in the next two; for a fluorescence case valid and
// the value.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

struct ProbeCase {
    vec4 position;  // xyz, w the wavelength in nm
    ivec4 ids;      // global primitive, band, back face, 0
    ivec4 op;       // 0 thermal: row handles in `handles`, split in y; 1 fluorescence: matrix set y, preassembled z
    ivec4 handles;  // temperature, sunlit, shaded, emissivity
};

layout(std430, set = 0, binding = 0) readonly buffer Cases { ProbeCase cases[]; };
layout(std430, set = 0, binding = 1) writeonly buffer Results { float results[]; };
layout(std430, set = 0, binding = 2) readonly buffer Spectral { float spectral[]; };

int spectral_table_size() { return spectral.length(); }
float spectral_value(int index) {
    return index >= 0 && index < spectral.length() ? spectral[index] : uintBitsToFloat(0x7FC00000u);
}

#include "../../../../vulkan/shaders/ray_geometry.glsl"
#include "../../../../vulkan/shaders/registered_surfaces.glsl"
#define FIELD_DESCRIPTOR_BINDING 3
#define FIELD_TEXTURE_BINDING 4
#define FIELD_TEXEL_BINDING 5
#define FIELD_WAVELENGTH_BINDING 6
#define STATE_ENTRY_BINDING 7
#define STATE_VALUE_BINDING 8
#define STATE_SLOT_BINDING 9
#include "../../../../vulkan/shaders/surface_fields.glsl"
#include "../../../../vulkan/shaders/thermal_closure.glsl"
#include "../../../../vulkan/shaders/field_emission.glsl"

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= uint(cases.length())) return;
    const ProbeCase p = cases[i];
    FieldContext c = field_context_at(p.position.xyz, p.ids.y, p.position.w);
    c.global_primitive_id = p.ids.x;
    c.is_back_face = p.ids.z != 0;
    const uint at = 6u * i;
    for (uint k = 0u; k < 6u; ++k) results[at + k] = 0.0;
    if (p.op.x == 0) {
        const ThermalClosure t = field_thermal_closure(p.handles, p.op.y != 0, c);
        results[at] = t.valid ? 1.0 : 0.0;
        results[at + 1u] = t.temperature;
        results[at + 2u] = t.sunlit;
        results[at + 3u] = t.shaded;
        results[at + 4u] = t.emissivity;
        results[at + 5u] = t.split ? 1.0 : 0.0;
    } else {
        const vec2 f = field_fluorescence(p.op.y, p.op.z != 0, c);
        results[at] = f.y;
        results[at + 1u] = f.x;
    }
}
