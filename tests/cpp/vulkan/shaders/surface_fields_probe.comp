#version 460
// Probe of surface_fields.glsl: one invocation per case, each evaluating one
// function of the include at the case's shading point and writing eight
// floats: found (or valid) first, then the value (or the closure's
// reflectances, transmittance and model parameters).
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

struct ProbeCase {
    vec4 position;          // xyz, w the wavelength in nm
    vec4 uv_duv_dx;         // uv, duv_dx
    vec4 duv_dy_dpdx;       // duv_dy, dpdx_xy
    vec4 dpdy;              // dpdy_xy, 0, 0
    ivec4 ids;              // primitive, global primitive, band, bit 0 has_uv | bit 1 back face
    ivec4 op;               // what to evaluate and its arguments (below)
};

layout(std430, set = 0, binding = 0) readonly buffer Cases { ProbeCase cases[]; };
layout(std430, set = 0, binding = 1) writeonly buffer Results { float results[]; };
layout(std430, set = 0, binding = 2) readonly buffer Spectral { float spectral[]; };

struct OpticalProperty {
    ivec4 fields;
    int model_kind;
    int energy_policy;
    int absorption_partition;
    int water_refractive_index;
};
layout(std430, set = 0, binding = 3) readonly buffer Properties { OpticalProperty properties[]; };

int spectral_table_size() { return spectral.length(); }
float spectral_value(int index) {
    return index >= 0 && index < spectral.length() ? spectral[index] : uintBitsToFloat(0x7FC00000u);
}

#include "../../../../vulkan/shaders/ray_geometry.glsl"
#include "../../../../vulkan/shaders/registered_surfaces.glsl"
#define FIELD_DESCRIPTOR_BINDING 4
#define FIELD_TEXTURE_BINDING 5
#define FIELD_TEXEL_BINDING 6
#define FIELD_WAVELENGTH_BINDING 7
#define STATE_ENTRY_BINDING 8
#define STATE_VALUE_BINDING 9
#define STATE_SLOT_BINDING 10
#include "../../../../vulkan/shaders/surface_fields.glsl"

const int kOpSpectralField = 0;     // handle op.y, quantity op.z
const int kOpTemperatureField = 1;  // handle op.y
const int kOpSlotTemperature = 2;   // the temperature of adapter slot op.y
const int kOpClosure = 3;           // property op.y

void write_value(uint at, FieldValue v) {
    results[at] = v.found ? 1.0 : 0.0;
    results[at + 1u] = v.value;
}

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= uint(cases.length())) return;
    const ProbeCase p = cases[i];
    FieldContext c = field_context_at(p.position.xyz, p.ids.z, p.position.w);
    c.uv = p.uv_duv_dx.xy;
    c.duv_dx = p.uv_duv_dx.zw;
    c.duv_dy = p.duv_dy_dpdx.xy;
    c.dpdx_xy = p.duv_dy_dpdx.zw;
    c.dpdy_xy = p.dpdy.xy;
    c.primitive_id = p.ids.x;
    c.global_primitive_id = p.ids.y;
    c.has_uv = (p.ids.w & 1) != 0;
    c.is_back_face = (p.ids.w & 2) != 0;
    const uint at = 8u * i;
    for (uint k = 0u; k < 8u; ++k) results[at + k] = 0.0;
    if (p.op.x == kOpSpectralField) {
        write_value(at, evaluate_spectral_field(p.op.y, c, p.op.z));
    } else if (p.op.x == kOpTemperatureField) {
        write_value(at, evaluate_temperature_field(p.op.y, c));
    } else if (p.op.x == kOpSlotTemperature) {
        write_value(at, evaluate_temperature_field(process_state_handle(p.op.y), c));
    } else if (p.op.x == kOpClosure) {
        const OpticalProperty q = properties[p.op.y];
        const Closure s = field_optical_closure(q.fields, q.model_kind, q.energy_policy, q.water_refractive_index, c);
        results[at] = s.valid ? 1.0 : 0.0;
        results[at + 1u] = s.reflectance_front;
        results[at + 2u] = s.reflectance_back;
        results[at + 3u] = s.transmittance;
        const bool water = q.model_kind == kClosureWater;
        results[at + 4u] = water ? s.water_wind_azimuth_deg : s.rpv_rho0;
        results[at + 5u] = water ? s.water_var_up : s.rpv_k;
        results[at + 6u] = water ? s.water_var_cross : s.rpv_theta;
        results[at + 7u] = water ? s.refractive_index : s.rpv_rho_c;
    }
}
