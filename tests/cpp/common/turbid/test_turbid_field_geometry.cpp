#include "common/turbid/turbid_field_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../failure_message.h"

namespace {

using namespace tarn::backend;

TEST(TurbidFieldGeometry, OneOrientationHasOneBin) {
    struct Case {
        double x, y, z;
        int bin;
    };
    // Both vertical normals are one orientation: the flip of (0, 0, -1)
    // leaves -0 components that atan2 would read as a half turn.
    for (const Case c : {Case{0, 0, 1, 0}, Case{0, 0, -1, 0}, Case{-0.0, 0, 1, 0}, Case{1, 0, 0, 24},
                         Case{-1, 0, 0, 28}, Case{0, 1, 0, 26}, Case{0, -1, 0, 30}, Case{0, 0, 5, 0}}) {
        EXPECT_EQ(turbid_field_orientation_bin(c.x, c.y, c.z), c.bin) << c.x << ", " << c.y << ", " << c.z;
    }
    // A leaf pointing down lies in the bin of its negation, whatever its length.
    EXPECT_EQ(turbid_field_orientation_bin(-0.3, 0.2, -0.8), turbid_field_orientation_bin(0.6, -0.4, 1.6));
    EXPECT_EQ(turbid_field_orientation_bin(0.3, 0.2, 0.8), 8 * 1 + 0);  // theta 23 deg, phi 34 deg
    EXPECT_EQ(tarn::test::failure([] { turbid_field_orientation_bin(0, 0, 0); }), "Turbid field lookup normal is zero");
    EXPECT_EQ(turbid_field_orientation_bin_or_none(0, 0, -0.0), -1);
}

TEST(TurbidFieldGeometry, BinCentresLieInTheirBins) {
    for (int b = 0; b < kTurbidFieldBins; ++b) {
        const std::array<float, 3> n = turbid_field_bin_centre(b);
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-6);
        EXPECT_EQ(turbid_field_orientation_bin(n[0], n[1], n[2]), b);
    }
}

TEST(TurbidFieldGeometry, QuantisesAgainstTheBoundsInFloat32Differences) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float p, lo, hi;
        uint32_t q;
    };
    for (const Case c : {Case{1, 0, 1, 1023}, Case{5, 0, 1, 1023}, Case{0, 0, 1, 0}, Case{-3, 0, 1, 0},
                         Case{0.5f, 0, 1, 512}, Case{0.25f, 0, 1, 256}, Case{0.7f, 1, 1, 0}, Case{0.7f, 2, 1, 0},
                         Case{nan, 0, 1, 0}, Case{2.5f, 2, 3, 512}}) {
        EXPECT_EQ(quantise_turbid_field_coordinate(c.p, c.lo, c.hi), c.q) << c.p << " in [" << c.lo << ", " << c.hi << "]";
    }
    // Just below the first cell face: the float32 distance to the lower bound
    // rounds onto the face, the float64 distance stays below it.
    EXPECT_EQ(quantise_turbid_field_coordinate(0.100976564f, 0.1f, 1.1f), 1u);
}

TEST(TurbidFieldGeometry, MortonPrefixesAndSortKeys) {
    const TurbidFieldCoordinates q = {1023, 0, 512};  // x high, y low, z: high then low
    EXPECT_EQ(turbid_field_octant(q, 1), 0b101u);
    EXPECT_EQ(turbid_field_octant(q, 2), 0b001u);
    EXPECT_EQ(turbid_field_morton_prefix(q, 0), 0u);
    EXPECT_EQ(turbid_field_morton_prefix(q, 2), 0b101001u);
    EXPECT_EQ(turbid_field_morton_prefix(q, 10) >> 24, 0b101001u);
    EXPECT_EQ(turbid_field_sort_key(0, 0), 0u);
    EXPECT_EQ(turbid_field_sort_key(0b101, 1), (uint64_t{0b101} << 33) | 1);
    EXPECT_EQ(turbid_field_sort_key(turbid_field_morton_prefix(q, 10), 10),
              (turbid_field_morton_prefix(q, 10) << 6) | 10);
}

TEST(TurbidFieldGeometry, CellCentresFollowTheCode) {
    const TurbidFieldBounds box = {0, 0, 0, 2, 4, 8};
    EXPECT_EQ(turbid_field_cell_centre(0, 0, box), (std::array<float, 3>{1, 2, 4}));
    // Level 1 octant 0b011 (x and y high), level 2 octant 0b100 (z high).
    EXPECT_EQ(turbid_field_cell_centre(0b011100, 2, box), (std::array<float, 3>{1.25f, 2.5f, 3.0f}));
}

}  // namespace
