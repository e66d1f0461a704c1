// A compiled optical property as every pass's property table holds it: by
// model kind, the diffuse quantities (R, Rb, T, -1), the RPV four or the first
// four water ones; the water refractive index after them.
#ifndef OPTICAL_PROPERTY_GLSL
#define OPTICAL_PROPERTY_GLSL

struct GpuOpticalProperty {
    ivec4 fields;
    int model_kind;
    int energy_policy;
    int absorption_partition;
    int water_refractive_index;
};

#endif
