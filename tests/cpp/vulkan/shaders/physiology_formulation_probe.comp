#version 460
// Probe: a static-physiology pass that converges every sample and reports no
// formulation, so the formulation words stay as the host preset them.
layout(local_size_x = 128) in;

layout(std430, binding = 9) writeonly buffer Convergence { uint converged[]; };

layout(push_constant) uniform Push {
    uint n_samples;
    uint n_owners;
    uint max_iterations;
    float tolerance;
};

void main() {
    const uint k = gl_GlobalInvocationID.x;
    if (k < n_samples) converged[k] = 3u;
}
