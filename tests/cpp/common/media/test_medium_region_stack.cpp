/*
 * Replays lists of boundary crossings and compares the resulting transitions as tuples of action,
 * slot, depth and distance. Action 0 enters a region, 1 leaves it and 2 reports a refused entry.
 */
#include "common/media/medium_region_stack.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using namespace tarn::medium;
using T = std::tuple<int32_t, int32_t, int32_t, float>;

std::vector<T> replay(const std::vector<MediumRegionCrossing>& crossings) {
    std::vector<T> out;
    for (const auto& t : medium_region_stack_transitions(crossings)) out.emplace_back(t.action, t.slot, t.depth, t.distance);
    return out;
}

TEST(MediumRegionStack, CrossingsToggleRegionsAndLaterEntriesMoveDown) {
    EXPECT_TRUE(replay({}).empty());
    // The third crossing removes slot 0, so the second region moves down and later leaves from
    // slot 0 too. A leaving transition carries the distance of entry, here 1 and then 2.
    EXPECT_EQ(replay({{1, 5, 1.0f}, {2, 7, 2.0f}, {1, 5, 3.0f}, {2, 7, 4.0f}, {1, 5, 5.0f}}),
              (std::vector<T>{{0, 0, 1, 1.0f}, {0, 1, 2, 2.0f}, {1, 0, 1, 1.0f}, {1, 0, 0, 2.0f}, {0, 0, 1, 5.0f}}));
}

TEST(MediumRegionStack, NinthRegionOverflowsUntilARegionLeaves) {
    std::vector<MediumRegionCrossing> c;
    for (int r = 0; r < 9; ++r) c.push_back({0, 10 + r, float(r)});
    c.push_back({0, 13, 20.0f});  // an open region leaves from the middle
    c.push_back({0, 18, 21.0f});  // the refused region now enters
    const auto t = replay(c);
    ASSERT_EQ(t.size(), 11u);
    for (int r = 0; r < 8; ++r) EXPECT_EQ(t[r], T(0, r, r + 1, float(r)));
    // A refused entry has slot -1 and leaves the depth at 8.
    EXPECT_EQ(t[8], T(2, -1, 8, 0.0f));
    EXPECT_EQ(t[9], T(1, 3, 7, 3.0f));
    EXPECT_EQ(t[10], T(0, 7, 8, 21.0f));
}

}  // namespace
