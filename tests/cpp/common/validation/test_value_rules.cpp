/*
 * Checks the rules for single values, arrays, directions, transforms and allocation sizes, with
 * the messages that users of the library read. Most cases sit in tables of input and expected
 * message, compared through failure(), where an empty message means the value is accepted. Where
 * the exception type matters as well, the tests look at the exception itself. Many inputs lie on a
 * limit or just past it, so that moving a limit or making it exclusive shows.
 */
#include "common/validation/value_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "../failure_message.h"

namespace {

using namespace tarn::backend;
using tarn::test::failure;

// NaN compares false with everything, so a rule written as "fail if x < lo or x > hi" would let it
// pass; several cases below exist for this value.
const float kNan = std::nanf("");
const float kInf = std::numeric_limits<float>::infinity();

TEST(ValueRules, NameTheArgumentAndTheRule) {
    // Both signs of exactly 1e9: the world limit is inclusive.
    const float ok3[3] = {1e9f, -1e9f, 0.0f};
    const float far3[3] = {0.0f, 1.5e9f, 0.0f};
    const float nan3[3] = {0.0f, kNan, 0.0f};
    const float fractions[3] = {0.0f, 0.5f, 1.5f};
    struct Case {
        std::function<void()> check;
        std::string message;
    };
    // A missing bound changes the wording as well as the test: [0, 1] with two bounds, "finite and
    // >= 0" or "finite and <= 1" with one, plain "finite" with none. For directions, a length of
    // 1e-17 passes while 1e-19 and 2e18 fail, all with the same text. In the optics cases the
    // third number is added to each of the first two separately: 0.6 + 0.4 = 1 passes twice, 0.7 +
    // 0.4 = 1.1 fails. The flag true lifts the upper limit, not the lower. checked_product accepts
    // {2^63, 4, 0}, since a zero anywhere makes the product 0.
    const std::vector<Case> cases = {
        {[] { require_in_range("prob_sun", 1.0, 0.0, 1.0); }, ""},
        {[] { require_in_range("prob_sun", kNan, 0.0, 1.0); }, "prob_sun must be in [0, 1]"},
        {[] { require_in_range("sky", kInf, 0.0, kNoUpperBound); }, "sky must be finite and >= 0"},
        {[] { require_in_range("emissivity", -5.0, kNoLowerBound, 1.0); }, ""},
        {[] { require_in_range("emissivity", kNan, kNoLowerBound, 1.0); }, "emissivity must be finite and <= 1"},
        {[] { require_in_range("fraction", -kInf, kNoLowerBound, kNoUpperBound); }, "fraction must be finite"},
        {[&] { require_all_in_range("albedo", fractions, 3, 0.0, 1.0); },
         "albedo must be in [0, 1] (entry 2 is 1.5)"},
        {[] { require_positive("w", 0.0); }, "w must be finite and positive"},
        {[] { require_at_least("spp", 0, 1); }, "spp must be at least 1"},
        {[] { require_one_of("sensor type", 2, {0, 1, 3}); }, "sensor type must be one of 0, 1, 3 (got 2)"},
        {[&] { require_world_coordinates("origins", ok3, 3); }, ""},
        {[&] { require_world_coordinates("origins", far3, 3); }, "origins must be finite and within +-1e+09"},
        {[&] { require_world_coordinates("origins", nan3, 3); }, "origins must be finite and within +-1e+09"},
        {[] { require_direction("d", {0.0f, 0.0f, 1e-17f}); }, ""},
        {[] { require_direction("d", {0.0f, 0.0f, 1e-19f}); }, "d must be a finite non-zero vector"},
        {[] { require_direction("d", {2e18f, 0.0f, 0.0f}); }, "d must be a finite non-zero vector"},
        {[] { require_direction("d", {kNan, 0.0f, 1.0f}); }, "d must be a finite non-zero vector"},
        {[] { require_ray_interval(0.0f, 0.0f); }, ""},
        {[] { require_ray_interval(-1e-30f, 1.0f); }, "t_min must be finite and >= 0"},
        {[] { require_ray_interval(1.0f, kNan); }, "t_max must be at least t_min"},
        {[] { require_diffuse_optics("m", 0.6f, 0.6f, 0.4f, false); }, ""},
        {[] { require_diffuse_optics("m", 0.6f, 0.7f, 0.4f, false); }, "m reflectance plus transmittance must be at most 1"},
        {[] { require_diffuse_optics("m", 1.01f, 0.0f, 0.0f, false); },
         "m reflectance and transmittance must each be in [0, 1]"},
        // The advice follows what rescaling would take, not a negative or non-finite value.
        {[] { require_diffuse_optics("m", 0.6f, 0.7f, 0.4f, false, "; rescale"); },
         "m reflectance plus transmittance must be at most 1; rescale"},
        {[] { require_diffuse_optics("m", 1.01f, 0.0f, 0.0f, false, "; rescale"); },
         "m reflectance and transmittance must each be in [0, 1]; rescale"},
        {[] { require_diffuse_optics("m", -0.5f, 0.0f, 0.0f, false, "; rescale"); },
         "m reflectance and transmittance must each be in [0, 1]"},
        {[] { require_diffuse_optics("m", 5.0f, 5.0f, 0.0f, true); }, ""},
        {[] { require_diffuse_optics("m", -0.5f, 0.0f, 0.0f, true); },
         "m reflectance and transmittance must be finite and >= 0"},
        {[] { checked_product("grid", {1ull << 32, 1ull << 32}); }, "overflow: grid overflows 64 bits"},
        {[] { checked_product("grid", {1ull << 63, 4, 0}); }, ""},
        {[] { require_allocation("tallies", ~0ull, 8); }, "overflow: tallies size overflows 64 bits"},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(failure(cases[k].check), cases[k].message) << k;
    // With 3 entries the valid indices are 0 to 2, so an index equal to the count is the first one
    // refused. The type is checked here, which a comparison of messages would not do.
    EXPECT_THROW(require_index("medium", 3, 3), std::out_of_range);
    EXPECT_NO_THROW(require_index("medium", 2, 3));
}

TEST(ValueRules, TransformsMustBeFiniteInvertibleAndPlaceWithinTheWorld) {
    // Row-major 3 x 4 matrix with s on the diagonal and the translation along x in entry 3.
    const auto scaled = [](float s, float tx) { return std::vector<float>{s, 0, 0, tx, 0, s, 0, 0, 0, 0, s, 0}; };
    const std::string singular = "m must have an invertible linear part (no scale below 1e-06 or above 1e+06)";
    struct Case {
        std::vector<float> m;
        std::string message;
    };
    // Scales of exactly 1e-6 and 1e6 and a translation of exactly 1e9 are accepted; 0.9e-6, 1.1e6
    // and 2e9 lie just outside. The NaN scale has to be reported as non-finite, not as singular,
    // so that check comes before the one for invertibility.
    const std::vector<Case> cases = {
        {scaled(1.0f, 1e9f), ""},
        {scaled(1e-6f, 0.0f), ""},
        {scaled(1e6f, 0.0f), ""},
        {scaled(0.0f, 0.0f), singular},
        {scaled(0.9e-6f, 0.0f), singular},
        {scaled(1.1e6f, 0.0f), singular},
        {{1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}, singular},  // rank 2
        {scaled(1.0f, 2e9f), "m translation must be finite and within +-1e+09"},
        {scaled(kNan, 0.0f), "m contains a non-finite value"},
    };
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(failure([&] { require_affine_transform("m", cases[k].m.data()); }), cases[k].message) << k;
}

TEST(ValueRules, WorkingSetsBeyondMemoryAreRefusedAsAllocationFailures) {
    const uint64_t memory = physical_memory_bytes();
    // The integer division rounds down, so the request is the largest multiple of 8 bytes within
    // memory, and the function returns that byte count. With 1003 bytes, 125 elements take 1000
    // and pass, while 126 would take 1008 and be refused.
    EXPECT_EQ(require_allocation("tallies", memory / 8, 8), memory / 8 * 8);
    // The byte counts in the message depend on the machine, so just its beginning is compared. An
    // exception of another type is not caught here and fails the test.
    try {
        require_allocation("tallies", memory / 8 + 1, 8);
        FAIL() << "expected a refusal";
    } catch (const std::bad_alloc& e) {
        // rfind with start position 0 can match at the very beginning or nowhere, which makes it a
        // starts-with test.
        EXPECT_EQ(std::string(e.what()).rfind("tallies needs ", 0), 0u) << e.what();
    }
}

}  // namespace
