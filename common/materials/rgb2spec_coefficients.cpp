/*
 * Converts an RGB colour into three coefficients of a sigmoid spectrum. Grays are solved directly;
 * other colours are interpolated in the model's table, which is split by largest component and
 * gridded over that component and the ratios of the other two to it.
 */
#include "common/materials/rgb2spec_coefficients.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tarn {
namespace {

double srgb_to_linear(double c) {
    const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    return std::clamp(linear, 0.0, 1.0);
}

}  // namespace

std::array<float, 3> rgb_to_rgb2spec_coefficients(float r, float g, float b, bool decode_srgb,
                                                  const Rgb2SpecModel& model) {
    double rgb[3] = {r, g, b};
    for (double& c : rgb) c = decode_srgb ? srgb_to_linear(c) : std::clamp(c, 0.0, 1.0);

    if (rgb[0] == rgb[1] && rgb[1] == rgb[2]) {
        // Gray: a constant spectrum, reached by the sigmoid's offset alone.
        const double v = rgb[0];
        // Inverts the sigmoid: 0.8 gives 0.3 / 0.4 = 0.75. At 0 and 1 the root would be zero, so
        // large finite values stand in.
        const double c2 = v <= 0.0 ? -8192.0 : v >= 1.0 ? 8192.0 : (v - 0.5) / std::sqrt(v * (1.0 - v));
        return {0.0f, 0.0f, static_cast<float>(c2)};
    }

    const int res = static_cast<int>(model.scale.size());
    int largest = 0;  // ties go to the later component
    for (int j = 1; j < 3; ++j) {
        if (rgb[j] >= rgb[largest]) largest = j;
    }
    const double z = rgb[largest];  // positive: an all-zero texel is gray
    // Scales the ratios to grid units: with res 4 and (0.2, 0.8, 0.4), x is 1.5 and y is 0.75.
    const double to_grid = static_cast<double>(res - 1) / z;
    const double x = rgb[(largest + 1) % 3] * to_grid;
    const double y = rgb[(largest + 2) % 3] * to_grid;
    // A component equal to the largest lands on res - 1; the cap keeps xi + 1 inside the grid,
    // with dx becoming 1.
    const int xi = std::min(static_cast<int>(std::floor(x)), res - 2);
    const int yi = std::min(static_cast<int>(std::floor(y)), res - 2);
    int first_above = 0;
    while (first_above < res && static_cast<double>(model.scale[first_above]) <= z) ++first_above;
    // Picks the interval whose lower scale entry is at or below z, held to the first or last
    // interval at the ends.
    const int zi = std::clamp(first_above - 1, 0, res - 2);
    const double dx = x - xi;
    const double dy = y - yi;
    const double dz = (z - model.scale[zi]) / (static_cast<double>(model.scale[zi + 1]) - model.scale[zi]);

    auto entry = [&](int zz, int yy, int xx, int coefficient) {
        // The coefficient varies fastest, then x, y, z and the largest component.
        const std::size_t index =
            ((((static_cast<std::size_t>(largest) * res + zz) * res + yy) * res + xx) * 3) + coefficient;
        return static_cast<double>(model.data[index]);
    };
    std::array<float, 3> out{};
    for (int k = 0; k < 3; ++k) {
        double value = 0.0;
        for (int a = 0; a < 2; ++a) {
            for (int bb = 0; bb < 2; ++bb) {
                for (int c = 0; c < 2; ++c) {
                    // Trilinear weight of one of the eight cell corners; together they sum to 1.
                    const double w = (a ? dz : 1.0 - dz) * (bb ? dy : 1.0 - dy) * (c ? dx : 1.0 - dx);
                    value += w * entry(zi + a, yi + bb, xi + c, k);
                }
            }
        }
        out[k] = static_cast<float>(value);
    }
    return out;
}

}  // namespace tarn
