#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/materials/rgb2spec_coefficients.h"

namespace {

using tarn::Rgb2SpecModel;
using tarn::rgb_to_rgb2spec_coefficients;

// A model whose entries are linear in the grid indices, so trilinear lookup
// reproduces the linear function exactly:
// entry [i][z][y][x][k] = x + 10 y + 100 z + 1000 k + 3000 i.
struct LinearModel {
    int res = 3;
    std::vector<float> scale = {0.0f, 0.5f, 1.0f};
    std::vector<float> data;
    LinearModel() {
        for (int i = 0; i < 3; ++i)
            for (int z = 0; z < res; ++z)
                for (int y = 0; y < res; ++y)
                    for (int x = 0; x < res; ++x)
                        for (int k = 0; k < 3; ++k)
                            data.push_back(static_cast<float>(x + 10 * y + 100 * z + 1000 * k + 3000 * i));
    }
    Rgb2SpecModel model() const { return {scale, data}; }
};

// Values reach about 8000 and are rounded to float once: half an ulp there
// is below 5e-4.
constexpr double kTol = 1e-3;

TEST(Rgb2SpecCoefficients, GrayTexelsMapToTheSigmoidOffset) {
    const LinearModel m;
    struct Case {
        float v;
        bool decode;
        double c2;
    };
    const double decoded = std::pow((0.5 + 0.055) / 1.055, 2.4);
    const double low = 0.02 / 12.92;
    const Case cases[] = {
        {0.5f, false, 0.0},
        {0.0f, false, -8192.0},
        {1.0f, false, 8192.0},
        {0.8f, false, (0.8 - 0.5) / std::sqrt(0.8 * 0.2)},
        {0.5f, true, (decoded - 0.5) / std::sqrt(decoded * (1.0 - decoded))},
        {0.02f, true, (low - 0.5) / std::sqrt(low * (1.0 - low))},
    };
    for (const Case& c : cases) {
        const auto out = rgb_to_rgb2spec_coefficients(c.v, c.v, c.v, c.decode, m.model());
        EXPECT_EQ(out[0], 0.0f) << c.v;
        EXPECT_EQ(out[1], 0.0f) << c.v;
        EXPECT_NEAR(out[2], c.c2, 1e-5 * std::max(1.0, std::fabs(c.c2))) << c.v << " decode " << c.decode;
    }
}

TEST(Rgb2SpecCoefficients, TrilinearLookupAroundTheLargestComponent) {
    const LinearModel m;
    struct Case {
        float r, g, b;
        int largest;
        double x, y, z;  // continuous grid coordinates
    };
    const Case cases[] = {
        // Blue largest: z = 0.8 between scale 0.5 and 1 (index 1 + 0.6);
        // x = r 2 / z, y = g 2 / z.
        {0.2f, 0.3f, 0.8f, 2, 0.5, 0.75, 1.6},
        // Ties go to the later component: green over red; x from blue, y
        // from red, z = 0.2 in the first cell (0.4).
        {0.2f, 0.2f, 0.1f, 1, 1.0, 2.0, 0.4},
        // Red and blue tie at full brightness: blue is taken; the top cell
        // is used at its far corner.
        {1.0f, 0.25f, 1.0f, 2, 2.0, 0.5, 2.0},
    };
    for (const Case& c : cases) {
        const auto out = rgb_to_rgb2spec_coefficients(c.r, c.g, c.b, false, m.model());
        for (int k = 0; k < 3; ++k) {
            const double expected = c.x + 10 * c.y + 100 * c.z + 1000 * k + 3000 * c.largest;
            EXPECT_NEAR(out[k], expected, kTol) << c.r << "," << c.g << "," << c.b << " k=" << k;
        }
    }
}

}  // namespace
