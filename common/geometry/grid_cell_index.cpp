#include "common/geometry/grid_cell_index.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tarn::grid {

int world_to_cell(float coordinate, float extent, int cells) {
    if (cells <= 0) return -1;
    if (!(extent >= FLT_MIN && extent <= FLT_MAX)) return -1;  // also NaN
    if (!std::isfinite(coordinate)) return -1;
    const float tolerance = extent * 9.5367431640625e-7f;  // 2^-20
    if (coordinate < -tolerance || coordinate > extent + tolerance) return -1;

    const float c = std::clamp(coordinate, 0.0f, extent);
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
    return std::max(cell, 0);
}

}  // namespace tarn::grid
