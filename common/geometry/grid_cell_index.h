#pragma once
// Binning of a world coordinate into a regular grid of cells with one rule at
// cell boundaries, so tallies never depend on division round-off. Pure, never
// throws, allocates nothing; the device programs bin with the same rule.

#include <cfloat>
#include <cmath>

#include "common/device/host_device.h"

namespace tarn::grid {

// Index in [0, cells - 1] of the cell of `coordinate` on a grid of `cells`
// cells over [0, extent]: a coordinate equal to the single-precision boundary
// k * extent / cells lies in cell k, the right edge in the last cell, and
// round-off of extent * 2^-20 beyond either end still counts as inside.
// -1 for a non-finite coordinate, one outside that tolerance, no cells, or an
// extent that is not a positive normal finite float.
TARN_HOST_DEVICE inline int world_to_cell(float coordinate, float extent, int cells) {
    if (cells <= 0) return -1;
    if (!(extent >= FLT_MIN && extent <= FLT_MAX)) return -1;  // also NaN
    if (!std::isfinite(coordinate)) return -1;
    const float tolerance = extent * 9.5367431640625e-7f;  // 2^-20
    if (coordinate < -tolerance || coordinate > extent + tolerance) return -1;

    const float c = coordinate < 0.0f ? 0.0f : (extent < coordinate ? extent : coordinate);
    const float cell_count = static_cast<float>(cells);
    const float scaled = (c / extent) * cell_count;
    // Compared in float first: the cast of a value at or past `cells` is
    // avoided, as it may not fit an int.
    const int i = scaled >= cell_count ? cells : static_cast<int>(scaled);
    // Boundary k exactly as the callers compute it: multiplication first.
    const auto boundary = [&](int k) { return static_cast<float>(k) * extent / cell_count; };

    int cell;
    if (i >= cells) {
        cell = (cells > 1 && c < boundary(cells - 1)) ? cells - 2 : cells - 1;
    } else if (i > 0 && boundary(i) > c) {
        cell = i - 1;
    } else if (i < cells - 1 && c == boundary(i + 1)) {
        cell = i + 1;
    } else {
        cell = i;
    }
    return cell < 0 ? 0 : cell;
}

}  // namespace tarn::grid
