#pragma once
// Conversion of RGB texels into the three coefficients of the sigmoid
// polynomial 0.5 x / sqrt(x^2 + 1) + 0.5 with x = (c0 l + c1) l + c2, by
// trilinear lookup in a precomputed model table.

#include <array>
#include <vector>

namespace tarn {

// A model of resolution res: `scale` holds res increasing brightness values,
// `data` 9 res^3 coefficients indexed
// [largest component][z][y][x][coefficient].
struct Rgb2SpecModel {
    const std::vector<float>& scale;
    const std::vector<float>& data;
};

// Coefficients of one RGB texel. The model must already be checked (res >= 2,
// data size 9 res^3, scale finite and increasing); components are clamped to
// [0, 1], after sRGB decoding when `decode_srgb` is set.
std::array<float, 3> rgb_to_rgb2spec_coefficients(float r, float g, float b, bool decode_srgb,
                                                  const Rgb2SpecModel& model);

}  // namespace tarn
