/*
 * Exercises the objects that carry a scene's emission mode, sky selection, emitter and tiling.
 * Each check calls setters and then reads the stored state back, since that state is what a
 * renderer takes. Between them the checks separate three outcomes: input that is refused with a
 * message and changes nothing, input that is stored as passed, and sun directions that are
 * rescaled to unit length first.
 */
#include "common/illumination/scene_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../failure_message.h"

namespace {

using tarn::EmissionMode;
using tarn::EmissionModes;
using tarn::test::failure;

// The two switches are independent: SIF-only decides the mode while it is on, yet thermal can
// still be changed underneath it.
TEST(EmissionModes, SifOnlyOverridesThermalUntilCleared) {
    EmissionModes m;
    m.set_thermal(true);
    EXPECT_EQ(m.mode(), EmissionMode::Thermal);
    m.set_sif_only(true);
    m.set_thermal(true);
    EXPECT_EQ(m.mode(), EmissionMode::SifOnly);
    m.set_thermal(false);
    EXPECT_EQ(m.mode(), EmissionMode::SifOnly);
    EXPECT_FALSE(m.thermal());
    // Thermal was off just before this, so the Thermal mode seen after SIF-only is cleared can
    // only come from a request made while it was overridden.
    m.set_thermal(true);
    m.set_sif_only(false);
    EXPECT_EQ(m.mode(), EmissionMode::Thermal);
    m.set_thermal(false);
    EXPECT_EQ(m.mode(), EmissionMode::Optical);
}

TEST(SceneSettings, SettersRefuseUnusableValuesAndKeepTheOldOnes) {
    tarn::SkySelection sky;
    sky.select_uniform(4);
    tarn::EmitterSettings emitter;
    emitter.set(0, {0, 0, 1}, 2);
    tarn::RepetitionSettings tiling;
    tiling.set(2, 10.0f, 20.0f);
    const float nan = std::nanf("");
    struct Case {
        std::function<void()> change;
        std::string message;
    };
    // The lambdas capture by reference, so all cases run against the same three objects and a
    // partial write by any of them shows in the checks after the loop.
    const std::vector<Case> cases = {
        {[&] { sky.select_hosek_wilkie(0, {0, 0, 0}); },
         "sun direction (sun_x, sun_y, sun_z) must be a finite non-zero vector"},
        {[&] { sky.select_hosek_wilkie(0, {nan, 0, 1}); },
         "sun direction (sun_x, sun_y, sun_z) must be a finite non-zero vector"},
        {[&] { emitter.set(0, {0, INFINITY, 1}, 0); }, "emitter direction must be a finite non-zero vector"},
        {[&] { emitter.set_direction({0, 0, 0}); }, "emitter direction must be a finite non-zero vector"},
        {[&] { tiling.set(1, nan, 1.0f); }, "scene_x_size must be finite and at most 1e+09"},
        {[&] { tiling.set(1, 1.0f, 2e9f); }, "scene_y_size must be finite and at most 1e+09"},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(failure(cases[k].change), cases[k].message) << k;
    EXPECT_EQ(sky.uniform_offset, 4);
    // Both refused calls passed offset 0; still reading -1 means the direction is checked before
    // the offset is stored.
    EXPECT_EQ(sky.hosek_wilkie_offset, -1);
    EXPECT_EQ((std::vector<float>{emitter.direction.x, emitter.direction.y, emitter.direction.z}),
              (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(emitter.spectral_offset, 2);
    // The last case has a usable count of 1 and x size of 1.0, with only the y size of 2e9 over
    // the limit. Finding 2 and 10.0 here shows that no argument is stored until all have passed.
    EXPECT_EQ(tiling.num_repetitions, 2);
    EXPECT_EQ(tiling.scene_x_size, 10.0f);
    EXPECT_EQ(tiling.scene_y_size, 20.0f);
}

// What has no meaning to a renderer is kept as passed: a negative sky offset
// is no sky, a negative count or size no tiling, any emitter type the sun.
TEST(SceneSettings, ValuesWithoutAMeaningAreStoredAsPassed) {
    tarn::SkySelection sky;
    sky.select_uniform(-3);
    EXPECT_EQ(sky.uniform_offset, -3);
    sky.select_directional(-2);
    EXPECT_EQ(sky.directional_offset, -2);
    sky.select_hosek_wilkie(-7, {0, 0, 1});
    EXPECT_EQ(sky.hosek_wilkie_offset, -7);
    tarn::EmitterSettings emitter;
    emitter.set(5, {0, 0, 2}, 1);
    EXPECT_EQ(emitter.type, 5);
    tarn::RepetitionSettings tiling;
    tiling.set(-1, -2.0f, 3.0f);
    EXPECT_EQ(tiling.num_repetitions, -1);
    EXPECT_EQ(tiling.scene_x_size, -2.0f);
    EXPECT_EQ(tiling.scene_y_size, 3.0f);
}

// Renderers take the sun's direction as a unit vector: (1, 0, 1) is the 45
// degree sun, not a sun of sqrt(2) times its irradiance.
TEST(SceneSettings, SunDirectionsAreStoredAsUnitVectors) {
    // Computed in double and rounded once, because the comparisons below are exact: the stored
    // components must equal the nearest float to 0.70710678.
    const float c = static_cast<float>(std::sqrt(0.5));
    const std::vector<float> diagonal = {c, 0.0f, c};
    const auto stored = [](tarn::float3 d) { return std::vector<float>{d.x, d.y, d.z}; };
    tarn::EmitterSettings emitter;
    emitter.set(0, {1, 0, 1}, 3);
    EXPECT_EQ(stored(emitter.direction), diagonal);
    // Vectors shorter than one are scaled up as well, here by a factor of 4.
    emitter.set_direction({0, 0, 0.25f});
    EXPECT_EQ(stored(emitter.direction), (std::vector<float>{0, 0, 1}));
    tarn::SkySelection sky;
    sky.select_hosek_wilkie(0, {-2, 0, -2});
    EXPECT_EQ(stored(sky.sun_direction), (std::vector<float>{-c, 0.0f, -c}));
    // A unit vector in single precision is kept bit for bit.
    const tarn::float3 unit{std::sin(0.5236f), 0.0f, std::cos(0.5236f)};
    emitter.set(0, unit, 0);
    EXPECT_EQ(stored(emitter.direction), stored(unit));
}

}  // namespace
