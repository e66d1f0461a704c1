// A selection of turbid collision sources flattened into a device instance
// map over fields merged in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/transport/transport_fault.h"
#include "common/transport/turbid_collision_selection.h"
#include "common/transport/turbid_collision_word.h"

namespace {

using namespace tarn;
using transport::TurbidCollisionChoice;

TEST(TurbidCollisionInstanceMap, OwnersNumberThroughTheMergedFieldsAndFaultsBecomeWords) {
    backend::OwnedTurbidField first, second, absent;
    first.owner_bounds.resize(2);
    second.owner_bounds.resize(3);
    const uint32_t missing = transport::transport_error_code(transport::TransportError::domain_slot_missing);
    const uint32_t no_owner = transport::transport_error_code(transport::TransportError::owner_not_resident);
    transport::TurbidCollisionSelection s;
    s.choices = {
        {&second, 1, 0, 0},      // past the first field's two owners
        {&first, 1, 0, 0},
        {nullptr, 0, missing, 0},
        {&first, 0, 0, no_owner},
        {&absent, 0, 0, 0},  // a field not merged serves none
    };
    s.slot = {0, -1, 1, 2, 3, 4, 0};
    const std::vector<int32_t> map = transport::collision_instance_map(s, {&first, &second}, 6);
    EXPECT_EQ(map, (std::vector<int32_t>{3, -1, 1, transport::collision_fault_word(missing),
                                         transport::collision_fault_word(no_owner), -1}));
    EXPECT_EQ(transport::collision_fault_of(map[3]), missing);
    EXPECT_EQ(transport::collision_fault_of(map[4]), no_owner);
}

}  // namespace
