/*
 * Checks the wood permittivity model, the loader of trunk parameters and the trunk emission rows.
 * Permittivity is followed from dry wood through bound to free water, and the emission test sends
 * dry wood, whose permittivity is known exactly, through the Fresnel formula to brightness
 * temperatures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "common/microwave/fresnel_reflectivity.h"
#include "common/microwave/trunk_emission.h"
#include "common/microwave/trunk_parameters.h"
#include "common/microwave/trunk_permittivity.h"

namespace {

using namespace tarn::microwave;

TEST(TrunkPermittivity, DryWoodIsExactlyOneAndAHalf) {
    for (float f : {0.4e9f, 1.4e9f, 10e9f}) {
        const Permittivity e = trunk_permittivity(f, 0.0f, 290.0f);
        EXPECT_EQ(e.re, 1.5f) << f;
        EXPECT_EQ(e.im, 0.0f) << f;
    }
}

TEST(TrunkPermittivity, FreeWaterIsDebyeWaterAtTheFrequency) {
    // Debye water at 1.4 GHz and 20 C: about 79.6 - j6.1.
    const Permittivity w = free_water_permittivity(1.4e9f, 20.0f);
    EXPECT_NEAR(w.re, 79.6f, 0.01f * 79.6f);
    // im holds the loss as a positive number, the 6.1 of 79.6 - j6.1.
    EXPECT_NEAR(w.im, 6.1f, 0.01f * 6.1f);
}

TEST(TrunkPermittivity, WaterSplitsIntoBoundThenFree) {
    // Up to moisture 0.24 all water is bound, so the free-water temperature
    // dependence does not show.
    const Permittivity cold = trunk_permittivity(1.4e9f, 0.24f, 275.0f);
    const Permittivity warm = trunk_permittivity(1.4e9f, 0.24f, 305.0f);
    EXPECT_EQ(cold.re, warm.re);
    EXPECT_EQ(cold.im, warm.im);
    // Above it, each extra unit of moisture adds half a unit of free water.
    const Permittivity wet = trunk_permittivity(1.4e9f, 0.44f, 293.15f);
    const Permittivity bound = trunk_permittivity(1.4e9f, 0.24f, 293.15f);
    // The water temperature is in Celsius here and in kelvin above: 20 C matches 293.15 K.
    const Permittivity free = free_water_permittivity(1.4e9f, 20.0f);
    // 0.44 - 0.24 = 0.20 of extra moisture makes 0.1 of free water. re - 1 is the water's excess
    // over vacuum, so re rises by about 7.9 and im by about 0.6.
    EXPECT_NEAR(wet.re - bound.re, 0.1f * (free.re - 1.0f), 1e-5f);
    EXPECT_NEAR(wet.im - bound.im, 0.1f * free.im, 1e-5f);
}

TEST(TrunkParameters, ReadsSevenValuesAndRefusesOtherShapes) {
    // The eighth value, 42, is surplus: the loader accepts the longer array and takes the fields
    // from the first seven.
    std::vector<float> v = {0.2f, 8.0f, 0.6f, 290.0f, 0.0f, 0.6f, 0.8f, 42.0f};
    const MwTrunkParams t = load_trunk_parameters(vector_view(v.data(), v.size()));
    EXPECT_EQ(t.radius, 0.2f);
    EXPECT_EQ(t.length, 8.0f);
    EXPECT_EQ(t.moisture, 0.6f);
    EXPECT_EQ(t.temperature, 290.0f);
    EXPECT_EQ(t.ax_x, 0.0f);
    EXPECT_EQ(t.ax_y, 0.6f);
    EXPECT_EQ(t.ax_z, 0.8f);
    // One view is a value short; the other has seven values but two dimensions.
    for (const FloatArrayView& bad : {vector_view(v.data(), 6), matrix_view(v.data(), 1, 7)}) {
        try {
            load_trunk_parameters(bad);
            FAIL() << "accepted size " << bad.size;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "trunk parameters must be a 1D array with 7 values");
        }
    }
}

TEST(TrunkEmission, RowsAreFresnelOfWoodAtItsTemperature) {
    MwTrunkParams t;
    t.moisture = 0.0f;
    t.temperature = 290.0f;
    const std::vector<float> cosines = {1.0f, -1.0f, 0.4f, 0.0f};
    std::vector<float> rows(4 * cosines.size());
    evaluate_microwave_trunk(1.4e9f, t, cosines.data(), cosines.size(), rows.data());
    // Dry wood at normal incidence: ((1 - sqrt(1.5)) / (1 + sqrt(1.5)))^2.
    const float r0 = std::pow((1.0f - std::sqrt(1.5f)) / (1.0f + std::sqrt(1.5f)), 2.0f);
    // sqrt(1.5) = 1.2247 gives r0 = (0.2247 / 2.2247)^2 = 0.0102, the same for h and v at normal
    // incidence.
    EXPECT_NEAR(rows[2], r0, 1e-7f);
    EXPECT_NEAR(rows[3], r0, 1e-7f);
    EXPECT_FLOAT_EQ(rows[0], (1.0f - rows[2]) * 290.0f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rows[k], rows[4 + k]);
    // Cosine 0 is evaluated at the floor of 0.001; it is the fourth row, slots 12 to 15.
    const PolarizedReflectivity grazing = fresnel_reflectivity_hv(0.001f, Permittivity(1.5f, 0.0f));
    EXPECT_FLOAT_EQ(rows[14], grazing.h);
    EXPECT_FLOAT_EQ(rows[15], grazing.v);
    EXPECT_FLOAT_EQ(rows[13], (1.0f - grazing.v) * 290.0f);
}

}  // namespace
