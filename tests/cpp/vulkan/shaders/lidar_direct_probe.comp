#version 460
// Stands in for the direct-mode LiDAR shader: sets the hit counter to the
// pulse energy (as an integer) and writes, for each pulse i, the hit record
// (origin i, sensor area, i, min_range + i).
layout(local_size_x = 64) in;


struct DirectHit {
    float x, y, z;
    float intensity;
    float pulse_index;
    float range;
};

layout(std430, set = 0, binding = 8) readonly buffer Origins { vec4 origins[]; };
layout(std430, set = 0, binding = 13) writeonly buffer DirectHits { DirectHit direct_hits[]; };
layout(std430, set = 0, binding = 14) buffer DirectCounter { int direct_counter; };

layout(push_constant) uniform Push {
    int num_pulses;
    int footprint_samples;
    int num_bins;
    int num_wavelengths;
    int num_bands;
    int num_materials;
    uint groups_x;
    uint direct_flag;
    float beam_half_angle_rad;
    float pulse_energy;
    float sensor_area;
    float range_resolution;
    float min_range;
    float max_range;
    int num_media;
    int spectral_length;
} pc;

void main() {
    const uint i = (gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x) * 64u + gl_LocalInvocationID.x;
    if (i == 0u) direct_counter = int(pc.pulse_energy);
    if (i >= uint(pc.num_pulses)) return;
    const vec3 o = origins[i].xyz;
    direct_hits[i] = DirectHit(o.x, o.y, o.z, pc.sensor_area, float(i), pc.min_range + float(i));
}
