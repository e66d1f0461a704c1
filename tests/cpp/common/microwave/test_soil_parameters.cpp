/*
 * Checks how a flat float array becomes a soil parameter record and how a float code selects a
 * permittivity model. The first two tests cover the position of each value and the refused shapes;
 * the third covers codes that cannot be converted to an integer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "common/microwave/soil_parameters.h"

namespace {

using namespace tarn::microwave;

TEST(SoilParameters, ReadsTwelveValuesAndIgnoresTheTail) {
    // Distinct values make any swapped position visible. The array has 13 entries, one more than
    // required, so extra values must be accepted.
    std::vector<float> v = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 280.0f, 290.0f, 2.0f, 0.011f, 99.0f, -5.0f};
    const SoilParameters p = load_soil_parameters(vector_view(v.data(), v.size()));
    EXPECT_EQ(p.sand_fraction, 0.1f);
    EXPECT_EQ(p.clay_fraction, 0.2f);
    EXPECT_EQ(p.volumetric_moisture, 0.3f);
    EXPECT_EQ(p.roughness_h, 0.4f);
    EXPECT_EQ(p.roughness_exponent_v, 0.5f);
    EXPECT_EQ(p.roughness_exponent_h, 0.6f);
    EXPECT_EQ(p.polarization_mixing_q, 0.7f);
    EXPECT_EQ(p.surface_temperature, 280.0f);
    EXPECT_EQ(p.deep_temperature, 290.0f);
    EXPECT_EQ(p.model_code, 2.0f);
    EXPECT_EQ(p.rms_height, 0.011f);
}

TEST(SoilParameters, RefusesShortOrMultiDimensionalArrays) {
    std::vector<float> v(12, 0.0f);
    // The first view is one value short. The second holds 3 * 4 = 12 values, so only its two
    // dimensions can cause the refusal.
    for (const FloatArrayView& bad : {vector_view(v.data(), 11), matrix_view(v.data(), 3, 4)}) {
        try {
            load_soil_parameters(bad);
            FAIL() << "accepted ndim " << bad.ndim << " size " << bad.size;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "soil parameters must be a 1D array with 12 values");
        }
    }
}

TEST(SoilParameters, ModelCodeTruncatesAndNeverCastsOutOfRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Truncation is toward zero: -0.5 and 0.99 become 0, and 2.9 becomes 2. Codes other than 0 and
    // 2 select SemiEmpirical. NaN, infinities and 2^31 do not fit a 32-bit int, and casting them
    // would be undefined behaviour, so they need a range check first.
    const struct {
        float code;
        SoilModel model;
    } cases[] = {
        {0.0f, SoilModel::RefractiveMixing},
        {-0.5f, SoilModel::RefractiveMixing},
        {0.99f, SoilModel::RefractiveMixing},
        {1.0f, SoilModel::SemiEmpirical},
        {2.0f, SoilModel::Hallikainen},
        {2.9f, SoilModel::Hallikainen},
        {3.0f, SoilModel::SemiEmpirical},
        {-1.0f, SoilModel::SemiEmpirical},
        {7.0f, SoilModel::SemiEmpirical},
        {nan, SoilModel::SemiEmpirical},
        {inf, SoilModel::SemiEmpirical},
        {-inf, SoilModel::SemiEmpirical},
        {2147483648.0f, SoilModel::SemiEmpirical},
        {-2147483648.0f, SoilModel::SemiEmpirical},
        {-3e9f, SoilModel::SemiEmpirical},
        {1e30f, SoilModel::SemiEmpirical},
    };
    for (const auto& c : cases) EXPECT_EQ(soil_model_from_code(c.code), c.model) << c.code;
}

}  // namespace
