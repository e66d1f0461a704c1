/*
 * Checks that an owned joint request keeps its raw element pointer and count on its own table
 * through copies and moves, and that validation names the first array of wrong length. Both tests
 * start from the same valid request of three elements.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "../failure_message.h"
#include "common/process/joint_thermo_physiology_request.h"
#include "joint_request_fixture.h"

namespace {

using namespace tarn;
using backend::OwnedJointThermoPhysiologyRequest;

OwnedJointThermoPhysiologyRequest three_elements() {
    return test::joint_request({test::joint_leaf(1, 0), test::joint_surface(2, physiology::kJointMeshPrimitive, 1),
                                test::joint_prescribed(3, physiology::kJointTerrain, 0)});
}

// Copying the pointer as it stands would leave it on the source's table, so pointer and count are
// both compared with the request's own vector.
bool views_own_table(const OwnedJointThermoPhysiologyRequest& r) {
    return r.elements == r.element_table.data() && r.element_count == r.element_table.size();
}

// A copy or move never reads the table of the request it came from, which
// is gone by the time the copy is validated.
TEST(JointThermoPhysiologyRequest, ElementViewFollowsTheOwnedTableOnCopyAndMove) {
    // Held by pointer so that the source can be destroyed before the copies are examined; a view
    // still tied to it would then dangle.
    auto source = std::make_unique<OwnedJointThermoPhysiologyRequest>(three_elements());
    OwnedJointThermoPhysiologyRequest copied(*source);
    OwnedJointThermoPhysiologyRequest assigned;
    assigned = *source;
    OwnedJointThermoPhysiologyRequest moved(std::move(*source));
    // The moved-from request must drop its view, because the storage now belongs to the new owner.
    EXPECT_EQ(source->elements, nullptr);
    EXPECT_EQ(source->element_count, 0u);
    OwnedJointThermoPhysiologyRequest move_assigned;
    move_assigned = std::move(moved);
    EXPECT_EQ(moved.elements, nullptr);
    source.reset();
    for (const OwnedJointThermoPhysiologyRequest* r : {&copied, &assigned, &move_assigned}) {
        EXPECT_TRUE(views_own_table(*r));
        EXPECT_EQ(r->elements[2].stable_id, 3u);
        EXPECT_NO_THROW(r->validate());
    }
    EXPECT_NE(copied.elements, assigned.elements);
}

// Lengths are checked in the order of the request's fields once the element
// table is known; the dictionary reader cannot produce these.
TEST(JointThermoPhysiologyRequest, ArrayLengthsAreCheckedInFieldOrder) {
    struct Case {
        std::function<void(OwnedJointThermoPhysiologyRequest&)> shorten;
        std::string message;
    };
    const Case cases[] = {
        {[](auto& r) { r.domain_ids.pop_back(); }, "joint domain_ids length mismatch"},
        {[](auto& r) { r.transport_instance_ids.pop_back(); }, "joint transport_instance_ids length mismatch"},
        {[](auto& r) { r.jmax25.pop_back(); }, "joint jmax25 length mismatch"},
        {[](auto& r) {
             // With both arrays short the message names formulation, which shows that it is
             // checked ahead of rd25.
             r.rd25.pop_back();
             r.formulation.pop_back();
         },
         "joint formulation length mismatch"},
        {[](auto& r) { r.quantum_yield.pop_back(); }, "joint quantum_yield length mismatch"},
    };
    // An empty message stands for no failure: the request is valid until a case shortens it.
    EXPECT_EQ(test::failure([] { three_elements().validate(); }), "");
    for (const Case& c : cases) {
        OwnedJointThermoPhysiologyRequest r = three_elements();
        c.shorten(r);
        EXPECT_EQ(test::failure([&] { r.validate(); }), c.message);
    }
}

}  // namespace
