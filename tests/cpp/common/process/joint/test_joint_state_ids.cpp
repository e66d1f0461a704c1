#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "../../failure_message.h"
#include "common/process/joint/joint_thermo_physiology_staging.h"

namespace {

using tarn::backend::JointStateIdCounter;

// Identifiers start at 1 and rise by one; the space is spent at its ends,
// never wrapped, so no two states share an identifier.
TEST(JointStateIds, StartAtOneAndRefuseTheEndsOfTheSpace) {
    JointStateIdCounter ids;
    EXPECT_EQ(ids.next(), 1u);
    EXPECT_EQ(ids.next(), 2u);
    for (const uint64_t spent : {uint64_t{0}, std::numeric_limits<uint64_t>::max()}) {
        JointStateIdCounter at_end(spent);
        EXPECT_EQ(tarn::test::failure([&] { at_end.next(); }), "overflow: joint state identifier space exhausted")
            << spent;
    }
}

}  // namespace
