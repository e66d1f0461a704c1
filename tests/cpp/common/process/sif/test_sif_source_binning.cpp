#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "common/process/sif/sif_source_binning.h"

namespace {

using tarn::backend::sif_axis_bin;
using tarn::backend::sif_orientation_bin;

float edge(int32_t j, float d, int32_t n) { return static_cast<float>(j) * d / static_cast<float>(n); }

struct AxisCase {
    const char* name;
    float coordinate, lo, hi;
    int32_t n;
    int32_t bin;
};

TEST(SifAxisBin, EdgesToleranceAndDegenerateAxes) {
    const float tolerance = 0x1p-20f;  // of an extent of 1
    const AxisCase cases[] = {
        {"interior", 0.55f, 0.0f, 1.0f, 4, 2},
        {"on the upper bound", 1.0f, 0.0f, 1.0f, 4, 3},
        {"on the lower bound", 0.0f, 0.0f, 1.0f, 4, 0},
        // 0.02f / 0.1f * 5 truncates to 0, below the edge it lies on.
        {"on the float edge e(1)", edge(1, 0.1f, 5), 0.0f, 0.1f, 5, 1},
        {"on the float edge e(4)", edge(4, 0.1f, 5), 0.0f, 0.1f, 5, 4},
        // 0.089999996f / 0.1f * 10 rounds up to 9, but the float e(9) lies above it.
        {"one float below the edge e(9)", std::nextafter(edge(9, 0.1f, 10), 0.0f), 0.0f, 0.1f, 10, 8},
        {"just inside the lower tolerance", -0.5f * tolerance, 0.0f, 1.0f, 4, 0},
        {"just inside the upper tolerance", 1.0f + 0.5f * tolerance, 0.0f, 1.0f, 4, 3},
        {"beyond the lower tolerance", -2.0f * tolerance, 0.0f, 1.0f, 4, -1},
        {"beyond the upper tolerance", 1.0f + 2.0f * tolerance, 0.0f, 1.0f, 4, -1},
        {"no bins", 0.5f, 0.0f, 1.0f, 0, -1},
        {"empty axis", 0.5f, 0.5f, 0.5f, 4, -1},
        {"subnormal extent", 0.0f, 0.0f, 1e-39f, 4, -1},
        {"infinite extent", 0.0f, -3e38f, 3e38f, 4, -1},
        {"infinite coordinate", 1e38f * 10.0f, 0.0f, 1.0f, 4, -1},
    };
    for (const AxisCase& c : cases) EXPECT_EQ(sif_axis_bin(c.coordinate, c.lo, c.hi, c.n), c.bin) << c.name;
}

TEST(SifAxisBin, UpperBoundFallsBelowAFloatEdgeAboveIt) {
    // Beyond 2^24 bins the float edge of the last bin can round above the
    // extent itself; a sample on the upper bound then belongs to bin n - 2.
    const int32_t n = 26729713;
    const float d = 5.856916427612305f;
    ASSERT_GT(edge(n - 1, d, n), d);
    EXPECT_EQ(sif_axis_bin(d, 0.0f, d, n), n - 2);
    EXPECT_EQ(sif_axis_bin(1.0f, 0.0f, 1.0f, 7), 6);
}

struct OrientationCase {
    const char* name;
    float nx, ny, nz;
    int64_t bin;  // with 4 polar and 8 azimuth bins
};

TEST(SifOrientationBin, FoldingPolarAndAzimuthBins) {
    const OrientationCase cases[] = {
        {"up", 0.0f, 0.0f, 1.0f, 0},
        // Folded to (-0, -0, 1): the polar bin is 0, the azimuth that of -pi.
        {"down", 0.0f, 0.0f, -1.0f, 4},
        {"horizontal, +x", 1.0f, 0.0f, 0.0f, 3 * 8 + 0},
        {"horizontal, +y", 0.0f, 2.0f, 0.0f, 3 * 8 + 2},
        {"horizontal, -y, folded nowhere", 0.0f, -1.0f, 0.0f, 3 * 8 + 6},
        {"below, folded above +x", -1.0f, 0.0f, -2.0f, 1 * 8 + 0},
        // The azimuth lies a hair below 7 pi / 4 and its exactly rounded float
        // reaches the edge once 2 pi is added; an atan2 one ulp low would not.
        {"azimuth rounded onto an edge", 0.70710671f, -0.70710683f, 0.5f, 2 * 8 + 7},
        {"zero normal", 0.0f, 0.0f, 0.0f, -1},
        {"length underflows", 1e-30f, 0.0f, 0.0f, -1},
    };
    for (const OrientationCase& c : cases) EXPECT_EQ(sif_orientation_bin(c.nx, c.ny, c.nz, 4, 8), c.bin) << c.name;
    EXPECT_EQ(sif_orientation_bin(0.3f, -0.2f, 0.9f, 1, 1), 0);
}

}  // namespace
