// The host scene's one publication path under each backend's rules: when the
// descriptor table is rebound, which publications advance the revision, and
// where an oversized primitive numbering is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/geometry/affine_transform.h"
#include "common/scene/host_scene.h"

namespace {

using namespace tarn;

class TestScene : public HostScene {
public:
    // The name "Test" turns up as the prefix of refusal messages, for example "Test primitive
    // count exceeds int range", so the tests that compare message text depend on it.
    explicit TestScene(HostSceneRules rules) : HostScene("Test", rules) {}

    // Builds a strip of separate right triangles with legs of length 1, one per unit along x,
    // sharing no vertices. For t = 1 the vertices are (1,0,0), (2,0,0), (1,1,0) and the indices 3,
    // 4, 5.
    int32_t add_mesh(int32_t triangles) {
        backend::MeshGeometry mesh;
        for (int32_t t = 0; t < triangles; ++t) {
            const float x = static_cast<float>(t);
            // Must be read before the insert below: it is the index the first of the three new
            // vertices will get.
            const auto v = static_cast<int32_t>(mesh.vertices.size());
            mesh.vertices.insert(mesh.vertices.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
            mesh.indices.push_back({v, v + 1, v + 2});
        }
        // The check has to come before the append, which moves the mesh away.
        check_new_mesh(mesh);
        return append_mesh(std::move(mesh));
    }
    int added = 0;  // instance additions the hook saw

private:
    // Counts calls, not instances. Three single additions give 3, and a refused addition must
    // leave the count untouched.
    void instances_added() noexcept override { ++added; }
};

// The two rule sets differ in both rules, so a test run under each of them sees either choice of
// rebinding and of numbering check.
constexpr HostSceneRules kImmediate{StateFieldRebinding::Immediate, PrimitiveNumberingCheck::AtAddition};
constexpr HostSceneRules kAtNextCompile{StateFieldRebinding::AtNextCompile, PrimitiveNumberingCheck::AtQuery};

// 3 instances of a two-triangle mesh: 6 primitives, no materials, so the
// state descriptors start at index 0.
void make_scene(TestScene& s) {
    const int32_t m = s.add_mesh(2);
    // The first coordinate takes the values 0, 3 and 6, while the mesh spans x from 0 to 2.
    for (int i = 0; i < 3; ++i) s.add_instance(m, static_cast<float>(3 * i), 0, 0, 1);
}

// What a rule set is expected to show after temperatures are set once and then cleared. The name
// becomes the suffix of the generated test name.
struct PublicationCase {
    const char* name;
    HostSceneRules rules;
    std::size_t descriptors_after_set;  // rebound at once, or left for the next compile
    // Index into the descriptor table, or -1 while no temperature field is bound.
    int32_t temperature_binding_after_set;
    uint64_t revision_after_clear;  // a clear advances it only when rebinding at the next compile
};

class HostScenePublication : public testing::TestWithParam<PublicationCase> {};

TEST_P(HostScenePublication, SetAndClearFollowTheRules) {
    const PublicationCase& c = GetParam();
    TestScene s(c.rules);
    make_scene(s);
    EXPECT_EQ(s.added, 3);
    // One value per primitive: 3 instances of 2 triangles need exactly 6.
    s.set_primitive_temperatures(std::vector<float>(6, 300.0f));
    // The first set advances the revision to 1 under both rule sets; they differ only in whether
    // the descriptor and binding are there yet.
    EXPECT_EQ(s.primitive_state().process_state_revision, 1u);
    EXPECT_EQ(s.field_descriptors().size(), c.descriptors_after_set);
    EXPECT_EQ(s.process_state_bindings()[0], c.temperature_binding_after_set);

    s.clear_primitive_temperatures();
    EXPECT_EQ(s.primitive_state().process_state_revision, c.revision_after_clear);
    EXPECT_TRUE(s.primitive_state().temperatures.empty());
    // After the clear both rule sets agree again: no descriptor is left and the binding is -1.
    EXPECT_TRUE(s.field_descriptors().empty());
    EXPECT_EQ(s.process_state_bindings()[0], -1);
}

TEST_P(HostScenePublication, RefusedSettersLeaveTheStateAsItWas) {
    TestScene s(GetParam().rules);
    make_scene(s);
    s.set_primitive_temperatures(std::vector<float>(6, 300.0f));
    // Baseline for the comparisons at the end. The refused calls use 310 rather than 300, so a
    // partly written temperature array would show up there.
    const uint64_t revision = s.primitive_state().process_state_revision;
    const std::size_t descriptors = s.field_descriptors().size();
    std::vector<float> bad(6, 310.0f);
    // The count stays correct, so only the NaN can cause this refusal.
    bad[2] = NAN;
    EXPECT_THROW(s.set_primitive_temperatures(bad), std::invalid_argument);
    // A try block instead of EXPECT_THROW, because the message text is checked too. Five values
    // are one short of the six primitives.
    try {
        s.set_primitive_temperatures(std::vector<float>(5, 310.0f));
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Test primitive temperature count must equal n_primitives()");
    }
    // Two values for each of 6 primitives would take 12, so 11 cannot fit.
    EXPECT_THROW(s.set_primitive_sif_spectra(std::vector<float>(11, 0.01f), 2), std::invalid_argument);
    EXPECT_THROW(s.set_primitive_fluorescence_state_sided({}, {}, 1, {}, 1, {}, {}, 0), std::invalid_argument);
    EXPECT_EQ(s.primitive_state().process_state_revision, revision);
    EXPECT_EQ(s.primitive_state().temperatures, std::vector<float>(6, 300.0f));
    EXPECT_EQ(s.field_descriptors().size(), descriptors);
    EXPECT_EQ(s.process_state_bindings()[1], -1);  // no SIF field slipped in
}

TEST_P(HostScenePublication, SnapshotRestoresThePublishedThermalState) {
    TestScene s(GetParam().rules);
    make_scene(s);
    s.set_primitive_temperatures(std::vector<float>(6, 300.0f));
    // Copies, not references, so the changes made below cannot alter what the restored state is
    // compared with.
    const std::vector<FieldDescriptor> descriptors = s.field_descriptors();
    const ProcessStateFieldBindings bindings = s.process_state_bindings();
    PrimitiveThermalSnapshot snapshot = s.snapshot_primitive_thermal_state();
    // Set, clear and a first emissivity field all come after the snapshot, so the restore has to
    // undo a changed value, a removed field and an added one.
    s.set_primitive_temperatures(std::vector<float>(6, 320.0f));
    s.clear_primitive_temperatures();
    s.set_primitive_emissivities(std::vector<float>(6, 0.9f));
    s.restore_primitive_thermal_state(std::move(snapshot));
    // The restore brings back the revision held by the snapshot instead of counting as one more
    // publication.
    EXPECT_EQ(s.primitive_state().process_state_revision, 1u);
    EXPECT_EQ(s.primitive_state().temperatures, std::vector<float>(6, 300.0f));
    EXPECT_TRUE(s.primitive_state().emissivities.empty());
    EXPECT_EQ(s.field_descriptors().size(), descriptors.size());
    EXPECT_EQ(s.process_state_bindings(), bindings);
}

// The joint commit publishes through the same step: it advances the
// revision even when it clears the temperatures.
TEST_P(HostScenePublication, JointCommitPublishesLikeTheSetters) {
    const PublicationCase& c = GetParam();
    TestScene s(c.rules);
    make_scene(s);
    backend::JointThermoPhysiologyState state;
    state.state_id = 7;
    backend::JointThermalSourcePublication publication;
    publication.primitive_temperature.assign(6, 305.0f);
    s.commit_joint_thermo_physiology(std::move(state), std::move(publication), {}, false);
    EXPECT_EQ(s.joint_state().state_id, 7u);
    EXPECT_EQ(s.primitive_state().process_state_revision, 1u);
    EXPECT_EQ(s.primitive_state().temperatures, std::vector<float>(6, 305.0f));
    EXPECT_EQ(s.field_descriptors().size(), c.descriptors_after_set);

    // An empty publication clears the temperatures and moves the revision from 1 to 2 under both
    // rule sets. Under the immediate rules clear_primitive_temperatures() would have left it at 1.
    s.commit_joint_thermo_physiology({}, {}, {}, false);
    EXPECT_EQ(s.primitive_state().process_state_revision, 2u);
    EXPECT_TRUE(s.primitive_state().temperatures.empty());
}

INSTANTIATE_TEST_SUITE_P(Rules, HostScenePublication,
                         testing::Values(PublicationCase{"Immediate", kImmediate, 1, 0, 1},
                                         PublicationCase{"AtNextCompile", kAtNextCompile, 0, -1, 2}),
                         [](const testing::TestParamInfo<PublicationCase>& info) { return info.param.name; });

// 65536 triangles x 32769 instances is past 2^31 - 1 primitives.
TEST(HostScenePrimitiveNumbering, OverflowIsRefusedWhereTheRulesSay) {
    // One flat array of 32769 copies of the same 3x4 matrix, 12 floats each. The product 65536 x
    // 32769 = 2147549184 exceeds 2147483647, though the triangle count and the instance count each
    // fit easily.
    const std::vector<float> transforms = [] {
        const backend::Affine3x4 m = backend::affine_from_scale_translation(0, 0, 0, 1);
        std::vector<float> out;
        for (int r = 0; r < 32769; ++r) out.insert(out.end(), m.begin(), m.end());
        return out;
    }();
    TestScene at_addition(kImmediate);
    const int32_t a = at_addition.add_mesh(65536);
    EXPECT_THROW(at_addition.add_instances_xform(a, transforms.data(), 32769), std::overflow_error);
    // The refusal comes before anything is stored: no instance exists and the hook has not run.
    EXPECT_EQ(at_addition.num_instances(), 0);
    EXPECT_EQ(at_addition.added, 0);

    TestScene at_query(kAtNextCompile);
    const int32_t q = at_query.add_mesh(65536);
    // With the check left to the queries the same addition succeeds, and the per-instance triangle
    // counts stay readable because they need no running total.
    EXPECT_EQ(at_query.add_instances_xform(q, transforms.data(), 32769), 0);
    EXPECT_EQ(at_query.instance_triangle_counts().size(), 32769u);
    // The unary plus turns each captureless lambda into a plain function pointer. Without it the
    // three lambdas would have three different types and could not share one initializer list. The
    // results are dropped, as only the exception matters.
    for (const auto& read : {+[](const TestScene& s) { s.n_primitives(); },
                             +[](const TestScene& s) { s.primitive_areas(); },
                             +[](const TestScene& s) { s.instance_primitive_offsets(); }}) {
        try {
            read(at_query);
            ADD_FAILURE() << "accepted";
        } catch (const std::overflow_error& e) {
            EXPECT_STREQ(e.what(), "Test primitive count exceeds int range");
        }
    }
}

}  // namespace
