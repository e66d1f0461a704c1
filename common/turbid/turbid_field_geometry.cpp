/*
 * Turns bin numbers and Morton codes back into the directions and points at their centres, and
 * wraps the orientation lookup so that a zero normal throws instead of giving -1.
 */
#include "common/turbid/turbid_field_geometry.h"

#include <stdexcept>

namespace tarn::backend {

int turbid_field_orientation_bin(double nx, double ny, double nz) {
    const int bin = turbid_field_orientation_bin_or_none(nx, ny, nz);
    if (bin < 0) throw std::invalid_argument("Turbid field lookup normal is zero");
    return bin;
}

std::array<float, 3> turbid_field_bin_centre(int bin) noexcept {
    // The bits above the low three pick the zenith step and the low three the azimuth step: bin 13
    // is zenith 1.5 * pi/8, azimuth 5.5 * pi/4.
    const double theta = ((bin >> 3) + 0.5) * (kPiDouble / 2.0) / kTurbidFieldThetaBins;
    const double phi = ((bin & 7) + 0.5) * 2.0 * kPiDouble / kTurbidFieldPhiBins;
    return {static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::sin(theta) * std::sin(phi)),
            static_cast<float>(std::cos(theta))};
}

std::array<float, 3> turbid_field_cell_centre(uint64_t morton_code, uint32_t depth, const TurbidFieldBounds& b) noexcept {
    uint64_t index[3] = {0, 0, 0};
    for (uint32_t level = 1; level <= depth; ++level) {
        // Level 1 sits in the top triple, so every octant appends a lower bit per axis: at depth
        // 2, code 14 (octants 1, then 6) gives index (2, 1, 1) of 4.
        const uint64_t octant = (morton_code >> (3 * (depth - level))) & 7u;
        for (int axis = 0; axis < 3; ++axis) index[axis] = (index[axis] << 1) | ((octant >> axis) & 1u);
    }
    const double cells = static_cast<double>(uint64_t{1} << depth);
    std::array<float, 3> centre{};
    for (int axis = 0; axis < 3; ++axis) {
        const double lo = b[axis], hi = b[axis + 3];
        centre[axis] = static_cast<float>(lo + (hi - lo) * (static_cast<double>(index[axis]) + 0.5) / cells);
    }
    return centre;
}

}  // namespace tarn::backend
