#include "common/illumination/sky_radiance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/geometry/constants.h"

using tarn::float3;

namespace {

using namespace tarn::illumination;

using tarn::kPi;
constexpr int kBlock = kDirectionalSkyValuesPerBand;

// Unit direction at zenith angle theta and sky azimuth phi (0 along -y, 90
// degrees along +x), radians.
float3 sky_direction(float theta, float phi) {
    return {std::sin(theta) * std::sin(phi), -std::sin(theta) * std::cos(phi), std::cos(theta)};
}

float directional(const std::vector<float>& table, int offset, const float3& d, int band) {
    return directional_sky_radiance(table.data(), table.size(), offset, d, band);
}

TEST(DirectionalSky, BlockOfOnesIsOneOverTheUpperHemisphereAndZeroBelow) {
    // Band 1 of a table placed after three unrelated floats; band 0 is 7s.
    const int offset = 3;
    std::vector<float> table(offset + 2 * kBlock, 7.0f);
    std::fill(table.begin() + offset + kBlock, table.end(), 1.0f);
    for (int i = 0; i <= 20; ++i) {
        for (int k = 0; k < 37; ++k) {
            const float theta = (kPi / 2) * i / 20.0f, phi = 2 * kPi * k / 36.0f;
            float3 up = sky_direction(theta, phi);
            if (up.z <= 0.0f) up.z = 1e-6f;  // the exact horizon counts as below
            EXPECT_EQ(directional(table, offset, up, 1), 1.0f) << theta << " " << phi;
            const float3 down{up.x, up.y, -up.z};
            EXPECT_EQ(directional(table, offset, down, 1), 0.0f);
        }
    }
    EXPECT_EQ(directional(table, offset, {1.0f, 0.0f, 0.0f}, 1), 0.0f);
}

// With T(row, column) = 100 row + column the bilinear lookup returns
// 100 t + a exactly where no wrap is involved, so these checks pin down the
// row and column orientation as well as the interpolation. Row 0 is a
// constant 5 instead: the zenith must read it alone, whatever its azimuth.
TEST(DirectionalSky, InterpolatesRowsByZenithAndColumnsByAzimuthWithWrap) {
    std::vector<float> table(kBlock, 5.0f);
    for (int r = 1; r < kDirectionalSkyRows; ++r)
        for (int j = 0; j < kDirectionalSkyColumns; ++j) table[r * kDirectionalSkyColumns + j] = 100.0f * r + j;
    const float deg = kPi / 180.0f;
    struct Case {
        const char* name;
        float3 direction;
        float expected;
    };
    const float near_horizon_rows = 15.0f * std::acos(1e-4f) / (kPi / 2);  // about 14.9994
    const Case cases[] = {
        {"zenith reads only row 0", {0.0f, 0.0f, 1.0f}, 5.0f},
        {"+x near the horizon: column 8, between rows 14 and 15", {1.0f, 0.0f, 1e-4f}, 100.0f * near_horizon_rows + 8.0f},
        // t reaches 15: interpolated from row 14 with f = 1, never from a 17th row.
        {"+x at the horizon itself", {1.0f, 0.0f, 1e-9f}, 1508.0f},
        {"-x at 30 deg zenith: column 24, row 5", sky_direction(30 * deg, 270 * deg), 524.0f},
        {"between rows and columns", sky_direction(33 * deg, 5.625f * deg), 550.5f},
        // Halfway between column 31 and column 0 of row 2.
        {"azimuth wraps from column 31 to 0", sky_direction(12 * deg, 354.375f * deg), 200.0f + 15.5f},
    };
    for (const Case& c : cases) EXPECT_NEAR(directional(table, 0, c.direction, 0), c.expected, 2e-3f) << c.name;
}

float hosek(const std::vector<float>& p, float3 sun, const float3& d) {
    return hosek_wilkie_radiance(p.data(), p.size(), 0, sun, d, 0);
}

TEST(HosekWilkieSky, ZenithReturnsTheZenithRadianceCoefficient) {
    const std::vector<std::vector<float>> blocks = {
        {0.3f, -0.8f, 1.2f, -2.0f, 0.5f, 0.7f, -1.5f, 0.4f, 0.1f, 3.5f},
        {-0.2f, -0.3f, 4.0f, -1.0f, 0.2f, 0.3f, -0.4f, 0.8f, 0.0f, 0.25f},
    };
    const float3 suns[] = {{0.0f, 0.0f, 1.0f}, sky_direction(0.7f, 1.1f), sky_direction(1.5f, 4.0f)};
    for (const auto& p : blocks)
        for (const float3 sun : suns) EXPECT_NEAR(hosek(p, sun, {0.0f, 0.0f, 1.0f}), p[9], 1e-6f * p[9]);
}

// Closed forms of blocks with a single shape term.
TEST(HosekWilkieSky, ShapeTermsScaleTheZenithRadiance) {
    const float3 zenith_sun{0.0f, 0.0f, 1.0f};
    const float3 tilted_sun = sky_direction(kPi / 3, 0.5f);  // cos^2 theta_s = 0.25
    struct Case {
        const char* name;
        std::vector<float> p;
        float3 sun, direction;
        float expected;
    };
    const Case cases[] = {
        {"flat block is the same everywhere, even below the horizon",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, tilted_sun, {0.6f, 0.0f, -0.8f}, 2.0f},
        {"sqrt(c) term: (1 + sqrt(0.25)) / 2", {0, 0, 0, 0, 0, 0, 0, 1, 0, 2}, zenith_sun, sky_direction(std::acos(0.25f), 2.0f), 1.5f},
        {"below the horizon c is held at 0.001", {0, 0, 0, 0, 0, 0, 0, 1, 0, 2}, zenith_sun, {0.0f, 0.6f, -0.8f},
         1.0f + std::sqrt(0.001f)},
        {"cos^2 gamma term looking at a tilted sun: 2 / 1.25", {0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, tilted_sun, tilted_sun, 1.6f},
        {"negative shape clamps to 0 near the horizon", {0, 0, 0, 0, 0, 0, 0, 1, -1.5f, 1}, zenith_sun, {0.0f, 0.9999f, 0.01f}, 0.0f},
        {"non-positive zenith radiance gives 0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, zenith_sun, {0.0f, 0.0f, 1.0f}, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(hosek(c.p, c.sun, c.direction), c.expected, 1e-5f) << c.name;
}

TEST(SkyRadiance, DirectionalThenHosekWilkieThenUniform) {
    const int hw = kBlock, uniform = kBlock + kHosekWilkieCoefficientsPerBand;
    std::vector<float> table(uniform + 1, 0.0f);
    std::fill(table.begin(), table.begin() + kBlock, 1.0f);
    table[hw + 9] = 2.0f;
    table[uniform] = -3.0f;
    const float3 sun{0.0f, 0.0f, 1.0f}, d = sky_direction(0.4f, 1.0f);
    auto sky = [&](int dir_off, int hw_off, int uni_off) {
        return sky_radiance(table.data(), table.size(), dir_off, hw_off, sun, uni_off, d, 0);
    };
    EXPECT_EQ(sky(0, hw, uniform), 1.0f);
    EXPECT_EQ(sky(-1, hw, uniform), 2.0f);
    EXPECT_EQ(sky(-1, -1, uniform), -3.0f);  // uniform values are returned as stored
    EXPECT_EQ(sky(-1, -1, -1), 0.0f);
}

// Offsets come from the scene; whatever they are, no evaluator reads outside
// the table it is given. The table is exactly one block long in each case,
// and a selected model whose block is outside the table gives 0 instead of
// falling through to the next.
TEST(SkyRadiance, BlocksOutsideTheTableGiveZero) {
    const std::vector<float> table(kBlock, 1.0f);
    const float3 sun{0.0f, 0.0f, 1.0f}, up{0.0f, 0.0f, 1.0f};
    const int size = static_cast<int>(table.size());
    struct Case {
        const char* name;
        int directional, hosek_wilkie, uniform, band;
    };
    const Case cases[] = {
        {"directional block one past the end", 1, -1, -1, 0},
        {"directional band 1 of a one-band table", 0, -1, -1, 1},
        {"directional huge band", 0, -1, -1, 0x7fffffff},
        {"directional negative band", 0, -1, -1, -1},
        {"directional out of range does not fall through", 1, 0, 0, 0},
        {"hosek-wilkie block past the end", -1, size - 9, -1, 0},
        {"hosek-wilkie huge offset", -1, 0x7fffffff, -1, 0},
        {"uniform one past the end", -1, -1, size, 0},
        {"uniform band past the end", -1, -1, 0, size},
        {"uniform negative band", -1, -1, 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sky_radiance(table.data(), table.size(), c.directional, c.hosek_wilkie, sun, c.uniform, up, c.band), 0.0f)
            << c.name;
    // A block that ends exactly at the table's end is still read.
    EXPECT_EQ(sky_radiance(table.data(), table.size(), -1, -1, sun, size - 1, up, 0), 1.0f);
    EXPECT_EQ(sky_radiance(nullptr, 0, 0, 0, sun, 0, up, 0), 0.0f);
}

}  // namespace
