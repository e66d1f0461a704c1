/*
 * Checks the counters that hand out turbid identifiers. A counter holds the next identifier to
 * issue, and a draw returns it and moves the counter on by one. Domains, states and fields draw
 * from separate counters, one set of which is shared by the whole process. Identifiers are not
 * reused: a counter at its end refuses every further draw instead of wrapping round.
 */
#include "common/turbid/turbid_identifiers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "../failure_message.h"

namespace {

using namespace tarn::turbid;
using tarn::test::failure;

TEST(TurbidIdentifiers, EachSpaceIssuesOneThenTwoOnItsOwn) {
    TurbidIdentifierSpaces spaces;
    EXPECT_EQ(next_turbid_identifier(spaces.domain), 1u);
    EXPECT_EQ(next_turbid_identifier(spaces.domain), 2u);
    EXPECT_EQ(next_turbid_identifier(spaces.state), 1u);
    EXPECT_EQ(next_turbid_identifier(spaces.field), 1u);
    EXPECT_EQ(next_turbid_identifier(spaces.state), 2u);
    EXPECT_EQ(spaces.domain.load(), 3u);
}

TEST(TurbidIdentifiers, TheProcessSpacesAdvanceIndependently) {
    // Other tests in the process may already have drawn from these counters, so the expectations
    // are relative to the values read here.
    TurbidIdentifierSpaces& spaces = turbid_identifier_spaces();
    const uint64_t state = spaces.state.load();
    const uint64_t field = spaces.field.load();
    const uint64_t domain = spaces.domain.load();
    EXPECT_GE(domain, 1u);
    EXPECT_EQ(next_turbid_identifier(spaces.domain), domain);
    EXPECT_EQ(spaces.domain.load(), domain + 1);
    EXPECT_EQ(spaces.state.load(), state);
    EXPECT_EQ(spaces.field.load(), field);
}

TEST(TurbidIdentifiers, AnExhaustedSpaceStaysExhausted) {
    // The largest value, 2^64 - 1, marks exhaustion and is not issued, so 2^64 - 2 is the last
    // identifier.
    TurbidIdentifierCounter counter{~0ull - 1};
    EXPECT_EQ(next_turbid_identifier(counter), ~0ull - 1);
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(failure([&] { next_turbid_identifier(counter); }),
                  "overflow: TurbidDomain identifier space is permanently exhausted");
        EXPECT_EQ(counter.load(), ~0ull);
    }
    // Zero is refused too, so a counter that was not started at 1 cannot issue it.
    TurbidIdentifierCounter unset{0};
    EXPECT_EQ(failure([&] { next_turbid_identifier(unset); }),
              "overflow: TurbidDomain identifier space is permanently exhausted");
}

TEST(TurbidIdentifiers, ConcurrentDrawsAreDistinct) {
    constexpr int kThreads = 8;
    constexpr int kDraws = 100000;
    TurbidIdentifierCounter counter{1};
    std::vector<std::vector<uint64_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index t is captured by value because the loop goes on changing it. Each thread fills
        // its own vector, so only the counter is shared.
        threads.emplace_back([&, t] {
            drawn[t].reserve(kDraws);
            for (int i = 0; i < kDraws; ++i) drawn[t].push_back(next_turbid_identifier(counter));
        });
    }
    for (std::thread& t : threads) t.join();
    std::vector<uint64_t> all;
    for (const auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
    std::sort(all.begin(), all.end());
    // Equal values are neighbours after sorting. With 800000 distinct draws, a minimum of 1 and a
    // maximum of 800000 also rule out gaps.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.front(), 1u);
    EXPECT_EQ(all.back(), uint64_t{kThreads} * kDraws);
}

}  // namespace
