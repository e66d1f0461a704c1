// The ray-query form of the backward optical render for surface scenes: one
// invocation per pixel of the batch's row band, looping over the batch's
// passes. Each pixel is written by its own invocation only, in pass order, so
// the image does not depend on batching. The variant's .comp file sets the
// defines of backward_surface.glsl and includes this.

layout(local_size_x = 8, local_size_y = 8) in;

// Work area A: per pixel of the row band and band group, throughput then sample radiance.
layout(std430, set = 0, binding = 40) buffer AreaA { vec4 area_a[]; };
#define STATE_AREA area_a
#include "backward_surface.glsl"
#ifdef BACKWARD_TURBID
#include "backward_turbid.glsl"
#endif

layout(std430, set = 0, binding = 8) buffer Radiance { float radiance[]; };
layout(std430, set = 0, binding = 15) buffer RunningMean { float running_mean[]; };
layout(std430, set = 0, binding = 16) buffer SquaredDeviations { float squared_deviations[]; };
layout(std430, set = 0, binding = 17) buffer EventImages { float event_images[]; };
layout(std430, set = 0, binding = 18) buffer OrderImages { float order_images[]; };

uint current_value_base;  // pixel x bands

uint image_values() { return uint(image_width()) * uint(image_height()) * uint(band_count()); }

// Event and order images take each tally's share of the mean at once.
void tally_products(int band, int event_class, int order, float value) {
    const uint bits = product_bits();
    const float share = value / float(total_passes());
    const uint e = current_value_base + uint(band);
    if ((bits & 2u) != 0u) event_images[uint(event_class) * image_values() + e] += share;
    if ((bits & 4u) != 0u) {
        const int slot = order <= max_output_order() ? order : max_output_order() + 1;
        order_images[uint(slot) * image_values() + e] += share;
    }
}

void render_pixel() {
    const int x = int(gl_GlobalInvocationID.x);
    const int row = int(gl_GlobalInvocationID.y);
    if (x >= image_width() || row >= int(batch_rows())) return;
    const int y = int(first_row()) + row;
    state_slot = uint(x + row * image_width());
    current_value_base = uint(x + y * image_width()) * uint(band_count());
    const bool standard_error = (product_bits() & 1u) != 0u;
    for (uint k = 0u; k < batch_passes(); ++k) {
        const uint pass = first_pass() + k;
        // A pixel without a ray in this pass still counts as a zero sample.
#ifdef BACKWARD_TURBID
        if (!trace_backward_turbid_sample(x, y, pass)) reset_state(0.0);
#else
        if (!trace_backward_sample(x, y, pass)) reset_state(0.0);
#endif
        for (int b = 0; b < band_count(); ++b) {
            const float v = sample_value(b);
            const uint e = current_value_base + uint(b);
            radiance[e] += v / float(total_passes());
            if (standard_error) {
                // Welford: the running mean and the sum of squared deviations.
                const float delta = v - running_mean[e];
                running_mean[e] += delta / float(pass + 1u);
                squared_deviations[e] += delta * (v - running_mean[e]);
            }
        }
    }
}

void main() { render_pixel(); }
