#version 460
// Wavefront trace of the backward optical render for surface scenes of
// constant fields without products, every material a diffuse
// reflector or transmitter: one invocation per pixel of the row band
// and pass of the batch, its sample left in the sample area for the resolve.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

// Sample area: per item and band group, throughput then sample radiance.
layout(std430, set = 0, binding = 44) buffer SampleArea { vec4 sample_area[]; };
#define STATE_AREA sample_area
#include "backward_surface.glsl"

void tally_products(int band, int event_class, int order, float value) {}

void trace_item() {
    const uint item = gl_GlobalInvocationID.x;
    const uint width = uint(image_width());
    const uint pixels = width * batch_rows();
    if (item >= pixels * batch_passes()) return;
    const uint k = item / pixels;
    const uint local_pixel = item % pixels;
    const int x = int(local_pixel % width);
    const int y = int(first_row() + local_pixel / width);
    state_slot = item;
    if (!trace_backward_sample(x, y, first_pass() + k)) reset_state(0.0);
}

void main() { trace_item(); }
