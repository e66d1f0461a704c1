#pragma once
// Where a point and a leaf normal fall in a turbid field: positions quantised
// to 10 bits per axis against an owner's box, one 3-bit octant per octree
// level, and 4 zenith by 8 azimuth bins over the upper hemisphere. Assembly,
// lookup, the spectral sources and the leaf collisions of the renderers all
// place samples and queries through these functions, so that a sample always
// lands in the cell and bin a query for it reads. Header-only and free of
// allocation, so that device code can mirror it line for line.

#include <array>
#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"

namespace tarn::backend {

inline constexpr int kTurbidFieldThetaBins = 4;  // pi/8 each over [0, pi/2]
inline constexpr int kTurbidFieldPhiBins = 8;    // pi/4 each over [0, 2 pi)
inline constexpr int kTurbidFieldBins = kTurbidFieldThetaBins * kTurbidFieldPhiBins;
inline constexpr uint32_t kTurbidFieldMaxDepth = 10;
inline constexpr uint32_t kTurbidFieldAxisBits = 10;  // one per level

// min x, y, z, max x, y, z
using TurbidFieldBounds = std::array<float, 6>;
using TurbidFieldCoordinates = std::array<uint32_t, 3>;

// The cell coordinate (0 .. 1023) of p on an axis with bounds [lo, hi]. The
// differences are taken in float32 and divided in float64, as every backend
// does, so that a point on a cell face lands in the same cell everywhere.
TARN_HOST_DEVICE inline uint32_t quantise_turbid_field_coordinate(float p, float lo, float hi) noexcept {
    const float extent = hi - lo;
    if (!(extent > 0.0f)) return 0;
    const float offset = p - lo;
    const double t = static_cast<double>(offset) / static_cast<double>(extent);
    if (t >= 0.9999999999999999) return 1023;
    if (!(t > 0.0)) return 0;  // NaN too
    return static_cast<uint32_t>(t * 1024.0);
}

inline TurbidFieldCoordinates quantise_turbid_field_position(const float p[3], const TurbidFieldBounds& b) noexcept {
    return {quantise_turbid_field_coordinate(p[0], b[0], b[3]), quantise_turbid_field_coordinate(p[1], b[1], b[4]),
            quantise_turbid_field_coordinate(p[2], b[2], b[5])};
}

// The octant of level `level` (1 .. 10): bit 0 from x, bit 1 from y, bit 2 from z.
TARN_HOST_DEVICE inline uint32_t turbid_field_octant(const TurbidFieldCoordinates& q, uint32_t level) noexcept {
    const uint32_t bit = kTurbidFieldAxisBits - level;
    return ((q[0] >> bit) & 1u) | (((q[1] >> bit) & 1u) << 1) | (((q[2] >> bit) & 1u) << 2);
}

// The Morton code of the cell of depth `depth` that holds q: its first
// `depth` octants, level 1 in the most significant triple.
TARN_HOST_DEVICE inline uint64_t turbid_field_morton_prefix(const TurbidFieldCoordinates& q, uint32_t depth) noexcept {
    uint64_t code = 0;
    for (uint32_t level = 1; level <= depth; ++level) code = (code << 3) | turbid_field_octant(q, level);
    return code;
}

// Orders cells by code at full depth, then by depth; 0 for a root.
inline uint64_t turbid_field_sort_key(uint64_t morton_code, uint32_t depth) noexcept {
    if (depth == 0) return 0;
    return (morton_code << (36 - 3 * depth)) | depth;
}

// A normal turned into the upper hemisphere. A leaf has no front: n and -n
// are one orientation. The flip of a normal with zero x or y leaves -0,
// which atan2 reads as a half turn, so (0, 0, -1) would land in another
// azimuth bin than (0, 0, 1); adding +0 clears the sign of every zero.
TARN_HOST_DEVICE inline std::array<double, 3> turbid_field_upper_normal(double x, double y, double z) noexcept {
    if (z < 0.0) {
        x = -x;
        y = -y;
        z = -z;
    }
    return {x + 0.0, y + 0.0, z + 0.0};
}

// The orientation bin (theta bin * 8 + phi bin) of a normal of any length;
// -1 when its length is not positive.
TARN_HOST_DEVICE inline int turbid_field_orientation_bin_or_none(double nx, double ny, double nz) noexcept {
    const std::array<double, 3> n = turbid_field_upper_normal(nx, ny, nz);
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0.0)) return -1;
    double c = n[2] / length;
    c = c < 0.0 ? 0.0 : (c > 1.0 ? 1.0 : c);
    const double theta = std::acos(c);
    double phi = std::atan2(n[1], n[0]);
    if (phi < 0.0) phi += 2.0 * kPiDouble;
    int theta_bin = static_cast<int>(theta / (kPiDouble / 2.0) * kTurbidFieldThetaBins);
    int phi_bin = static_cast<int>(phi / (2.0 * kPiDouble) * kTurbidFieldPhiBins);
    if (theta_bin > kTurbidFieldThetaBins - 1) theta_bin = kTurbidFieldThetaBins - 1;
    if (phi_bin > kTurbidFieldPhiBins - 1) phi_bin = kTurbidFieldPhiBins - 1;
    return theta_bin * kTurbidFieldPhiBins + phi_bin;
}

// The same; a zero normal is a std::invalid_argument "Turbid field lookup
// normal is zero".
int turbid_field_orientation_bin(double nx, double ny, double nz);

// The centre direction of bin b, a unit vector.
std::array<float, 3> turbid_field_bin_centre(int bin) noexcept;

// The centre of the cell of `depth` with `morton_code` in the box `b`.
std::array<float, 3> turbid_field_cell_centre(uint64_t morton_code, uint32_t depth, const TurbidFieldBounds& b) noexcept;

}  // namespace tarn::backend
