/*
 * Builds fields from published states and checks the octree of each owner, the sums in its
 * orientation bins, the memory charge and the refusals. A scene fixture supplies domains,
 * relations and samples; a test edits them, publishes a state with simple formula values and
 * builds the field from that state's token. The topology follows from the sample positions and the
 * leaf cap, while the bins also need normals, weights and host values. A device-resident state
 * therefore gets the same tree with empty bins. The budget is checked while the tree grows, and a
 * refused build leaves no field in the scene.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "../failure_message.h"
#include "common/turbid/turbid_field_storage.h"
#include "turbid_field_fixtures.h"

namespace {

using namespace tarn::backend;
using tarn::test::failure;
using tarn::test::FieldScene;
using tarn::turbid::TurbidStateToken;
using tarn::turbid::TurbidWorkflowStage;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Field f of sample i: sunlit 10 f + i, shaded -(10 f + i); p_sun 0.25.
TurbidStateToken publish_generic(FieldScene& s, TurbidWorkflowStage stage = TurbidWorkflowStage::kGeneric) {
    // The opposite signs and the uneven split of 0.25 make a sum that swaps sunlit and shaded
    // values come out with the wrong sign.
    return s.publish_values(
        stage, [](std::size_t) { return 0.25f; }, [](std::size_t f, std::size_t i) { return 10.0f * f + i; },
        [](std::size_t f, std::size_t i) { return -(10.0f * f + i); });
}

// One owner, cap 1: samples in two level-2 cells of octant 0 and one in octant 1.
FieldScene three_sample_scene() {
    FieldScene s(1, 3, 1);
    // On the x axis, 0.1 and 0.4 both lie below 0.5 and share octant 0. They part at the next
    // level, where cells are 0.25 wide, and 0.9 falls into octant 1.
    s.samples()[0].position = {0.1f, 0.1f, 0.1f};
    s.samples()[1].position = {0.4f, 0.1f, 0.1f};
    s.samples()[2].position = {0.9f, 0.1f, 0.1f};
    return s;
}

TEST(TurbidFieldAssembly, ChargesCellsOwnersAndOffsets) {
    // An empty field still pays 8 bytes for the closing offset. Each cell adds 1576 bytes and each
    // owner 56.
    EXPECT_EQ(turbid_field_resident_bytes(0, 0), 8u);
    EXPECT_EQ(turbid_field_resident_bytes(3, 0), 3u * 1576 + 8);
    EXPECT_EQ(turbid_field_resident_bytes(3, 2), 3u * 1576 + 2 * 56 + 8);
    EXPECT_EQ(turbid_field_resident_bytes(1, 1), 1632u + 8);
    // The smallest cell count whose product with 1576 no longer fits in 64 bits.
    EXPECT_EQ(failure([] { turbid_field_resident_bytes(kMax / 1576 + 1, 0); }), "overflow: Turbid field cell byte overflow");
    EXPECT_EQ(failure([] { turbid_field_resident_bytes(0, kMax / 24 + 1); }), "overflow: Turbid field owner byte overflow");
    // Here the product with 24 still fits, so it is the complete charge that overflows, with its
    // own message.
    EXPECT_EQ(failure([] { turbid_field_resident_bytes(0, kMax / 24); }), "overflow: Turbid field resident byte overflow");
}

TEST(TurbidFieldAssembly, BuildsEachOwnersTreeInPreOrder) {
    FieldScene s = three_sample_scene();
    s.samples()[1].normal = {1, 0, 0};  // bin 24; the others lie in bin 0
    // The channels fill the source, direct and diffuse sums in this order; the sums below use
    // field numbers 3, 7 and 8 for them.
    const TurbidFieldChannels channels{TurbidStateField::kApar, TurbidStateField::kAn, TurbidStateField::kGs};
    const OwnedTurbidField& f = s.field(s.build(publish_generic(s), 1u << 20, channels));

    struct Cell {
        uint64_t code;
        uint32_t depth, parent, samples;
        bool leaf;
    };
    // Columns are code, depth, parent, samples and leaf. Octant 0 comes with both its leaves
    // before octant 1. Codes start again at each depth, so code 1 appears twice and the sort key
    // needs the depth as well.
    const std::vector<Cell> expected = {
        {0, 0, kTurbidRootParent, 3, false}, {0, 1, 0, 2, false}, {0, 2, 1, 1, true}, {1, 2, 1, 1, true}, {1, 1, 0, 1, true}};
    ASSERT_EQ(f.cells.size(), expected.size());
    for (std::size_t c = 0; c < expected.size(); ++c) {
        const TurbidFieldCell& cell = f.cells[c];
        EXPECT_EQ(cell.morton_code, expected[c].code) << c;
        EXPECT_EQ(cell.depth, expected[c].depth) << c;
        EXPECT_EQ(cell.sort_key, turbid_field_sort_key(cell.morton_code, cell.depth)) << c;
        EXPECT_EQ(cell.parent_index, expected[c].parent) << c;
        EXPECT_EQ(cell.sample_count, expected[c].samples) << c;
        EXPECT_EQ(cell.is_leaf, expected[c].leaf) << c;
    }
    EXPECT_EQ(f.owner_cell_offsets, (std::vector<uint64_t>{0, 5}));
    EXPECT_EQ(f.resident_bytes, turbid_field_resident_bytes(5, 1));
    EXPECT_EQ(f.minimum_resident_bytes, f.resident_bytes);
    EXPECT_EQ(f.max_leaf_samples, 1u);
    EXPECT_EQ(f.topology_source, "native.host");

    // Sample i (weight i + 1) adds w (p s + (1 - p) h) = w (0.25 - 0.75) (10 f + i).
    auto sum = [](std::size_t field, std::size_t i) { return (i + 1.0) * -0.5 * (10.0 * field + i); };
    // Samples 0 and 2, with weights 1 and 3, point into bin 0. Sample 1 is in bin 24, so it is
    // missing from this bin though it lies under the root.
    const TurbidFieldBin& root_up = f.cells[0].bins[0];
    EXPECT_EQ(root_up.weight, 1.0 + 3.0);
    EXPECT_EQ(root_up.bin_sample_count, 2u);
    EXPECT_DOUBLE_EQ(root_up.source_sum, sum(3, 0) + sum(3, 2));  // apar
    EXPECT_DOUBLE_EQ(root_up.direct_sum, sum(7, 0) + sum(7, 2));  // An
    EXPECT_DOUBLE_EQ(root_up.diffuse_sum, sum(8, 0) + sum(8, 2));  // gs
    // p s^2 + (1 - p) h^2 = (10 f + i)^2 for h = -s.
    EXPECT_DOUBLE_EQ(root_up.source_square_sum, 1.0 * 30 * 30 + 3.0 * 32 * 32);
    // Sample 1, of weight 2, is added to its leaf, cell 3, and to the ancestors of that leaf, such
    // as cell 1.
    EXPECT_EQ(f.cells[1].bins[24].weight, 2.0);
    EXPECT_EQ(f.cells[3].bins[24].weight, 2.0);
    EXPECT_EQ(f.cells[3].bins[0].weight, 0.0);
    // Takes each sample once, whatever its bin or depth: -15 - 31 - 48 = -94.
    EXPECT_DOUBLE_EQ(f.integrated_source, sum(3, 0) + sum(3, 1) + sum(3, 2));

    // Leaf 2 lacks bin 24 (its parent has it), leaf 3 bin 0 (its parent has
    // it), leaf 4 bin 24 (the root has it); the first is the probe.
    EXPECT_EQ(f.ancestor_fallback_count, 3u);
    // Cell 2 is the 0.25 wide cell at the origin, so its centre is 0.125 on each axis.
    EXPECT_EQ(f.fallback_probe_position, (std::array<float, 3>{0.125f, 0.125f, 0.125f}));
    // The probe points along the bin the leaf lacks, so a query there has to go up to the parent.
    EXPECT_EQ(f.fallback_probe_normal, turbid_field_bin_centre(24));
}

TEST(TurbidFieldAssembly, RefusesBudgetsAndDepthsThatCannotHoldTheTree) {
    struct Case {
        const char* name;
        uint32_t leaf_cap;
        bool one_point;
        uint64_t budget;
        std::string message;
    };
    // 1576 + 56 + 8 = 1640 bytes, the least a field of one owner can take.
    const uint64_t roots = turbid_field_resident_bytes(1, 1);
    // The full tree has five cells and needs 7944 bytes. With room for four, 6368 bytes, the build
    // gets through the first subtree and stops at octant 1.
    const std::vector<Case> cases = {
        {"one root, nothing to split", 3, false, roots, ""},
        {"a byte short of the root", 3, false, roots - 1, "Turbid field memory budget cannot hold mandatory roots"},
        {"no room for the root's children", 1, false, roots, "Turbid field memory budget cannot satisfy leaf sample cap"},
        // The root's two children and the first one's two fit; the root's second child does not.
        {"no room for a later cell", 1, false, turbid_field_resident_bytes(4, 1),
         "Turbid field memory budget cannot hold the next cell"},
        {"exactly the whole tree", 1, false, turbid_field_resident_bytes(5, 1), ""},
        {"more samples at one point than a leaf holds", 2, true, 1u << 30,
         "Turbid field depth cannot satisfy its leaf sample cap"},
        {"the budget 0", 3, false, 0, "Turbid field memory budget must be positive"},
    };
    for (const Case& c : cases) {
        FieldScene s = three_sample_scene();
        // The build takes the cap from the accepted sampling of the resident, so it has to be set
        // before the field is built.
        s.scene.domains.residents.at(tarn::test::kFieldDomainKey).accepted.sampling.max_samples_per_leaf_cell = c.leaf_cap;
        if (c.one_point) {
            // Samples at one point stay in the same cell however often it is split, so three of
            // them can never meet a cap of 2.
            for (auto& sample : s.samples()) sample.position = {0.3f, 0.3f, 0.3f};
        }
        const TurbidStateToken state = publish_generic(s);
        EXPECT_EQ(failure([&] { s.build(state, c.budget); }), c.message) << c.name;
        if (!c.message.empty()) {
            // A refusal must not leave a partly built field behind.
            EXPECT_TRUE(s.scene.fields.fields.empty()) << c.name;
        }
    }
}

TEST(TurbidFieldAssembly, RefusesOwnersWithoutRelationsAndOtherOrientationLayouts) {
    struct Case {
        const char* name;
        void (*edit)(FieldScene&);
        std::string message;
    };
    const std::vector<Case> cases = {
        {"owner of another domain",
         [](FieldScene& s) { s.scene.domains.relations.owners[1].domain_key = 34; },
         "Turbid field owner has no authoritative scene relation"},
        {"owner of another model", [](FieldScene& s) { s.scene.domains.relations.owners[0].model_id = 99; },
         "Turbid field owner has no authoritative scene relation"},
        {"owner without parts", [](FieldScene& s) { s.scene.domains.relations.parts.pop_back(); },
         "Turbid field owner has no authoritative geometry part"},
        {"six azimuth bins",
         [](FieldScene& s) {
             // The accepted layout has 8 azimuth bins, and the bin arrays of a cell are laid out
             // for it.
             s.scene.domains.residents.at(tarn::test::kFieldDomainKey).accepted.sampling.orientation_phi_bins = 6;
         },
         "Task 7 TurbidField requires the default 4 x 8 orientation layout"},
    };
    for (const Case& c : cases) {
        FieldScene s;
        // Published before the edit, so the refusal comes from building the field and not from
        // publishing the state.
        const TurbidStateToken state = publish_generic(s);
        c.edit(s);
        EXPECT_EQ(failure([&] { s.build(state); }), c.message) << c.name;
    }
}

TEST(TurbidFieldAssembly, OwnerBoundsAreTheUnionOfTheOwnersParts) {
    FieldScene s;
    // Copied from the second owner's part, so the new part keeps that owner's identity and differs
    // in its identifier and box.
    TurbidScenePartRelation copy = s.scene.domains.relations.parts[1];
    copy.part_id = 900;
    copy.bounds_min = {1.5f, -2, 0.5f};
    copy.bounds_max = {4, 0.5f, 0.75f};
    s.scene.domains.relations.parts.push_back(copy);
    const OwnedTurbidField& f = s.field(s.build(publish_generic(s)));
    EXPECT_EQ(f.owner_bounds[0], (TurbidFieldBounds{0, 0, 0, 1, 1, 1}));
    // The new part supplies the lower y, -2, and the upper x, 4. The other four limits come from
    // the first part, whose box reaches further there.
    EXPECT_EQ(f.owner_bounds[1], (TurbidFieldBounds{1, -2, 0, 4, 1, 1}));
}

TEST(TurbidFieldAssembly, DeviceStatesGetTheTopologyWithoutValues) {
    FieldScene s = three_sample_scene();
    const TurbidStateToken state = publish_generic(s, TurbidWorkflowStage::kEnergyBalance);
    // Published with host values first, then turned into a device state, which leaves the build no
    // values to sum.
    s.make_state_device_resident(state);
    const OwnedTurbidField& f = s.field(s.build(state));
    // The same five cells as with host values, since splitting needs just the positions and the
    // cap.
    EXPECT_EQ(f.cells.size(), 5u);
    EXPECT_EQ(f.cells[1].sample_count, 2u);
    for (const TurbidFieldCell& cell : f.cells) {
        for (const TurbidFieldBin& bin : cell.bins) EXPECT_EQ(bin.weight, 0.0);
    }
    EXPECT_EQ(f.topology_source, "native.host-topology.device-values");
    EXPECT_EQ(f.integrated_source, 0.0);
    // Without weights no leaf can be said to lack a bin its parent has, so nothing is counted and
    // the probe normal keeps its default along z.
    EXPECT_EQ(f.ancestor_fallback_count, 0u);
    EXPECT_EQ(f.fallback_probe_normal, (std::array<float, 3>{0, 0, 1}));
}

}  // namespace
