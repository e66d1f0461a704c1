/*
 * Checks how sample identifiers are turned into positions and how values are then gathered by
 * position, for chosen fields and in the order requested. An identifier that the state lacks
 * throws instead of giving a marker value.
 */
#include "common/turbid/turbid_state_samples.h"

#include <gtest/gtest.h>

#include <vector>

#include "../failure_message.h"

namespace {

using namespace tarn::backend;
using tarn::test::failure;
using F = TurbidStateField;

TEST(TurbidStateSamples, RequestedSamplesInRequestOrder) {
    OwnedTurbidState state;
    state.sample_ids = {40, 41, 40};
    state.p_sun = {0.25f, 0.5f, 0.75f};
    state.sunlit[F::kGs] = {1, 2, 3};
    state.shaded[F::kGs] = {-1, -2, -3};
    state.sunlit[F::kAn] = {4, 5, 6};
    state.shaded[F::kAn] = {-4, -5, -6};

    const TurbidStateSampleIndex index(state);
    EXPECT_EQ(index(41), 1u);
    EXPECT_EQ(index(40), 0u);  // the first of a repeated identifier
    EXPECT_EQ(failure([&] { index(42); }), "requested Turbid diagnostic sample ID is not resident");

    // The list holds positions, not sample identifiers, and may repeat them. Positions 1, 0, 1 of
    // sunlit kAn {4, 5, 6} give {5, 4, 5}. The fields come back in the order asked for.
    const TurbidStateSampleValuesByField v = gather_turbid_state_samples(state, {1, 0, 1}, {F::kAn, F::kGs});
    EXPECT_EQ(v.p_sun, (std::vector<float>{0.5f, 0.25f, 0.5f}));
    ASSERT_EQ(v.fields.size(), 2u);
    EXPECT_EQ(v.fields[0].field, F::kAn);
    EXPECT_EQ(v.fields[0].sunlit, (std::vector<float>{5, 4, 5}));
    EXPECT_EQ(v.fields[0].shaded, (std::vector<float>{-5, -4, -5}));
    EXPECT_EQ(v.fields[1].field, F::kGs);
    EXPECT_EQ(v.fields[1].sunlit, (std::vector<float>{2, 1, 2}));
    EXPECT_EQ(v.fields[1].shaded, (std::vector<float>{-2, -1, -2}));
}

}  // namespace
