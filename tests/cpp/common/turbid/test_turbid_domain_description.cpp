/*
 * Breaks one valid domain description in many ways and checks which rule the validation reports.
 * The fixture owns the component and overlap records, and the description merely views them, so
 * each case edits the records and the views are set again just before validating. Cases that
 * expect an empty message must pass, which marks the limits of the overlap and parent rules. The
 * last test covers looking up a leaf-angle distribution by name.
 */
#include "common/turbid/turbid_domain_description.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../failure_message.h"

namespace {

using namespace tarn::turbid;
using tarn::test::failure;

// The records a description points into, so each case can change them.
struct DomainFixture {
    std::vector<TurbidDomainComponent> components;
    // One entry more than there are components. Component i owns the overlap identifiers from
    // offset i up to offset i + 1, so four zeros give three components without overlaps.
    std::vector<uint64_t> overlap_offsets;
    std::vector<uint64_t> overlap_medium_ids;
    TurbidDomainDescription description;

    // Three valid components with media 100, 101, 102 and no overlaps.
    DomainFixture() : components(3), overlap_offsets(4, 0) {
        for (uint64_t i = 0; i < components.size(); ++i) {
            TurbidDomainComponent& c = components[i];
            // Instance and geometry are shared by the three components, but the medium is unique,
            // because parents, links and overlaps refer to components by medium.
            c.instance_id = 1;
            c.model_id = 10 + i;
            c.medium_id = 100 + i;
            c.geometry_id = 7;
            c.bounds_max = {1, 1, 1};
            c.leaf_area_density = 2;
            c.leaf_length = 0.1f;
            c.leaf_width = 0.05f;
        }
    }

    // Sets the views anew because a case may have resized or reassigned the vectors, which can
    // move their storage or change their length. The result is empty when validation passes.
    std::string validate() {
        description.components = span_of(components);
        description.overlap_offsets = span_of(overlap_offsets);
        description.overlap_medium_ids = span_of(overlap_medium_ids);
        return failure([&] { description.validate(); });
    }
};

TEST(TurbidDomainDescription, ValidateStopsAtTheFirstBrokenRule) {
    struct Case {
        const char* what;
        std::function<void(DomainFixture&)> change;
        std::string message;
    };
    // Most cases break a single rule. Where a case breaks two, the expected message shows which
    // check comes first.
    const std::vector<Case> cases = {
        {"valid", [](DomainFixture&) {}, ""},
        {"contract revision 2", [](DomainFixture& f) { f.description.contract_revision = 2; },
         "incompatible Turbid contract revision"},
        {"discrete medium", [](DomainFixture& f) { f.description.discrete_medium = true; },
         "Turbid domain must remain a continuous statistical medium"},
        {"no illumination revision", [](DomainFixture& f) { f.description.illumination_revision = 0; },
         "illumination revision must be non-zero"},
        {"overlap offsets of another length", [](DomainFixture& f) { f.overlap_offsets.pop_back(); },
         "overlap buffer length mismatch"},
        {"overlap offsets short of the overlaps", [](DomainFixture& f) { f.overlap_medium_ids = {101}; },
         "overlap offsets must span the referenced buffer"},
        {"transform with infinity", [](DomainFixture& f) { f.components[1].object_to_world[5] = INFINITY; },
         "component transform contains a non-finite value"},
        {"NaN upper bound", [](DomainFixture& f) { f.components[0].bounds_max[2] = std::nanf(""); },
         "component bounds contains a non-finite value"},
        {"NaN leaf width before zero density",
         [](DomainFixture& f) {
             // Zero density alone would give the message about positive dimensions. The NaN width
             // is reported instead, so the finite checks come before the sign checks.
             f.components[0].leaf_area_density = 0;
             f.components[0].leaf_width = std::nanf("");
         },
         "leaf width contains a non-finite value"},
        {"zero leaf length", [](DomainFixture& f) { f.components[0].leaf_length = 0; },
         "Turbid leaf density and dimensions must be positive"},
        {"sidedness 3", [](DomainFixture& f) { f.components[2].sidedness = 3; }, "Turbid sidedness must be one or two"},
        {"distribution 6", [](DomainFixture& f) { f.components[2].leaf_angle_distribution = 6; },
         "unknown Turbid leaf-angle distribution"},
        {"boundary kind 1", [](DomainFixture& f) { f.components[2].boundary_geometry_kind = 1; },
         "unknown Turbid boundary geometry kind"},
        {"missing geometry", [](DomainFixture& f) { f.components[2].geometry_id = kTurbidNoIdentifier; },
         "Turbid boundary sampling geometry id is missing"},
        {"own parent", [](DomainFixture& f) { f.components[0].parent_medium_id = 100; },
         "Turbid medium relationship cannot reference itself"},
        {"unknown linked medium", [](DomainFixture& f) { f.components[1].linked_medium_id = 555; },
         "Turbid medium relationship references an unknown medium"},
        {"overlap with an unknown medium",
         [](DomainFixture& f) {
             // Component 0 owns entry 0 and the others own empty ranges. The offsets are
             // consistent, so the unknown medium 555 is what fails.
             f.overlap_offsets = {0, 1, 1, 1};
             f.overlap_medium_ids = {555};
         },
         "Turbid overlap references an unknown medium"},
        {"one-way overlaps",
         [](DomainFixture& f) {
             // Medium 100 lists 101 and 102, 101 lists nothing, and 102 lists 101. No listing is
             // returned by the other side, and that is allowed.
             f.overlap_offsets = {0, 2, 2, 3};
             f.overlap_medium_ids = {101, 102, 101};
         },
         ""},
        {"parents A <-> B",
         [](DomainFixture& f) {
             f.components[0].parent_medium_id = 101;
             f.components[1].parent_medium_id = 100;
         },
         "cyclic Turbid parent-medium relationship"},
        {"parents around all three",
         [](DomainFixture& f) {
             // Here no medium is its grandparent's parent's equal at two steps: 100 leads to 101,
             // then 102, then back to 100. Finding this needs a walk along the parents, not a
             // comparison of pairs.
             f.components[0].parent_medium_id = 101;
             f.components[1].parent_medium_id = 102;
             f.components[2].parent_medium_id = 100;
         },
         "cyclic Turbid parent-medium relationship"},
        {"chain A -> B -> C",
         [](DomainFixture& f) {
             // The walk from 100 passes 101 and ends at 102, which has no parent.
             f.components[0].parent_medium_id = 101;
             f.components[1].parent_medium_id = 102;
         },
         ""},
        {"two children of one parent, reached again",
         [](DomainFixture& f) {
             // Media 100 and 101 both lead to 102. Meeting 102 a second time from another child
             // must not count as a cycle.
             f.components[0].parent_medium_id = 102;
             f.components[1].parent_medium_id = 102;
         },
         ""},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case keeps one case's damage out of the next.
        DomainFixture f;
        c.change(f);
        EXPECT_EQ(f.validate(), c.message) << c.what;
    }
}

TEST(TurbidDomainDescription, LeafAngleNamesCompareExactly) {
    // Starts at a value that is not the expected answer, so finding 5 proves that the lookup wrote
    // it.
    uint8_t code = 99;
    EXPECT_TRUE(find_turbid_leaf_angle_distribution("uniform", code));
    EXPECT_EQ(code, 5);
    EXPECT_FALSE(find_turbid_leaf_angle_distribution("Spherical", code));
}

}  // namespace
