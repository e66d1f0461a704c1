#version 460
// Wavefront resolve of the backward optical render: one invocation per pixel
// of the row band and band, folding the batch's samples into the radiance
// in pass order.
layout(local_size_x = 64) in;

layout(std430, set = 0, binding = 8) buffer Radiance { float radiance[]; };
layout(std430, set = 0, binding = 9) readonly buffer Params { uint words[68]; };
layout(std430, set = 0, binding = 44) readonly buffer SampleArea { vec4 sample_area[]; };

void resolve_item() {
    const int width = int(words[0]), bands = int(words[2]);
    const uint passes = words[3], total = words[53], first_row = words[54], rows = words[55];
    const uint item = gl_GlobalInvocationID.x;
    const uint pixels = uint(width) * rows;
    if (item >= pixels * uint(bands)) return;
    const uint local_pixel = item / uint(bands);
    const int b = int(item % uint(bands));
    const uint groups = uint(bands + 3) / 4u;
    const uint pixel = local_pixel + first_row * uint(width);
    float sum = radiance[pixel * uint(bands) + uint(b)];
    for (uint k = 0u; k < passes; ++k) {
        const uint slot = k * pixels + local_pixel;
        sum += sample_area[(slot * groups + uint(b / 4)) * 2u + 1u][b % 4] / float(total);
    }
    radiance[pixel * uint(bands) + uint(b)] = sum;
}

void main() { resolve_item(); }
