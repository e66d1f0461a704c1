/*
 * Checks how a fluorescence closure picks its emission for one primitive, band and face, and when
 * it refuses. Two sources are exercised: pre-assembled SIF spectra stored in the scene, and
 * published state fields reached through the process bindings. The tests change one condition at a
 * time on a shared scene and evaluate again. A view holds raw pointers into the scene's vectors
 * and copies of its counts, so a new view is taken after each change.
 */
#include <gtest/gtest.h>

#include <vector>

#include "closure_scene_fixture.h"
#include "common/closures/fluorescence_closure_evaluation.h"

namespace {

using namespace tarn;
using namespace tarn::test;

FieldContext at(std::int32_t global_primitive, std::int32_t band, bool back = false) {
    FieldContext c;
    c.global_primitive_id = global_primitive;
    c.band = band;
    c.is_back_face = back;
    return c;
}

// A refused closure must also carry matrix set -1 and zero emission, so a caller that overlooks
// `valid` picks up no partly filled result.
void expect_invalid(const FluorescenceClosure& f, const char* why) {
    EXPECT_FALSE(f.valid) << why;
    EXPECT_EQ(f.matrix_set_id, -1) << why;
    EXPECT_EQ(f.sif, 0.0f) << why;
}

TEST(FluorescenceClosure, NoFluorescenceStateIsInvalid) {
    ClosureScene s;
    expect_invalid(evaluate_fluorescence_closure(s.view(), at(0, 0)), "empty scene");
}

// Three primitives, two SIF bands: normal face b P + p, reverse face after it.
TEST(FluorescenceClosure, PreassembledSpectraByPrimitiveAndFace) {
    // The table needs 2 faces x 2 bands x 3 primitives = 12 values; the reverse face starts at
    // index 6.
    ClosureScene s;
    s.sif_preassembled = true;
    s.sif_band_count = 2;
    s.primitive_count = 3;
    s.matrix_set_id = 0;
    s.sif_spectra = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16};

    // Band 1, primitive 1 is index 1 x 3 + 1 = 4, value 5; its reverse value is at 6 + 4 = 10,
    // value 15. Both faces are reported, and the context's face selects `sif`.
    const FluorescenceClosure front = evaluate_fluorescence_closure(s.view(), at(1, 1));
    ASSERT_TRUE(front.valid);
    EXPECT_EQ(front.sif_normal_face, 5.0f);
    EXPECT_EQ(front.sif_reverse_face, 15.0f);
    EXPECT_EQ(front.sif, 5.0f);
    EXPECT_EQ(front.matrix_set_id, 0);
    EXPECT_EQ(evaluate_fluorescence_closure(s.view(), at(1, 1, true)).sif, 15.0f);
    // With a global id of -1 the lookup uses `primitive_id`: band 0, primitive 2 is index 2, value
    // 3.
    FieldContext local = at(-1, 0);
    local.primitive_id = 2;
    EXPECT_EQ(evaluate_fluorescence_closure(s.view(), local).sif, 3.0f) << "mesh primitive without a global id";

    s.sif_spectra[9] = -0.5f;  // reverse face of primitive 0, band 1
    // The query is for the front face, whose value 4 is good, yet a negative value on the other
    // face refuses the whole closure.
    expect_invalid(evaluate_fluorescence_closure(s.view(), at(0, 1)), "negative reverse face");
    s.sif_spectra[9] = 14.0f;
    s.matrix_set_id = -1;
    expect_invalid(evaluate_fluorescence_closure(s.view(), at(0, 1)), "no matrix set");
    s.matrix_set_id = 0;
    // Conditions before the value test send the closure to the state fields,
    // of which there are none here.
    expect_invalid(evaluate_fluorescence_closure(s.view(), at(3, 0)), "primitive beyond the scene");
    // The bound is the two SIF bands, not the scene's four bands.
    expect_invalid(evaluate_fluorescence_closure(s.view(), at(0, 2)), "band beyond the spectra");
    // Four primitives would need 16 values and the table has 12, so even primitive 0 is refused
    // rather than read with the wrong stride.
    s.primitive_count = 4;
    expect_invalid(evaluate_fluorescence_closure(s.view(), at(0, 0)), "spectra sized for another scene");
}

TEST(FluorescenceClosure, PublishedStateFieldsNeedTheirCompanionsBound) {
    ClosureScene s;
    s.matrix_set_id = 3;
    // Two primitives, two bands, element-major: normal face 0.1 .. 0.4, reverse 1.1 .. 1.4.
    const auto q = static_cast<std::int32_t>(FieldQuantity::FluorescenceSpectrum);
    // The reverse-face resource starts at value 4. Within a resource, primitive p and band b lie
    // at 2p + b.
    s.fields.state_resources = {{1, q, 0, 0, 0, 2, 2}, {1, q, 0, 0, 4, 2, 2}};
    s.fields.state_values = {0.1f, 0.2f, 0.3f, 0.4f, 1.1f, 1.2f, 1.3f, 1.4f};
    auto& b = s.bindings;
    b[static_cast<std::size_t>(ProcessStateFieldSlot::SifNormalFace)] =
        s.fields.add_descriptor(state_field(FieldQuantity::FluorescenceSpectrum, 0, 2));
    b[static_cast<std::size_t>(ProcessStateFieldSlot::SifReverseFace)] =
        s.fields.add_descriptor(state_field(FieldQuantity::FluorescenceSpectrum, 1, 2));
    const FieldHandle partition = s.value(FieldQuantity::AbsorptionPartition, 0.5f);
    const FieldHandle yield = s.value(FieldQuantity::FluorescenceYield, 0.02f, FieldValueType::Scalar);

    expect_invalid(evaluate_fluorescence_closure(s.view(), at(1, 0)), "no partition or yield bound");
    b[static_cast<std::size_t>(ProcessStateFieldSlot::AbsorptionPartition)] = partition;
    expect_invalid(evaluate_fluorescence_closure(s.view(), at(1, 0)), "no yield bound");
    // The handle is valid but its quantity is the partition, so being bound is not enough to
    // satisfy the yield slot.
    b[static_cast<std::size_t>(ProcessStateFieldSlot::FluorescenceYield)] = partition;
    expect_invalid(evaluate_fluorescence_closure(s.view(), at(1, 0)), "yield slot of the wrong quantity");
    b[static_cast<std::size_t>(ProcessStateFieldSlot::FluorescenceYield)] = yield;

    // Primitive 1, band 0 is index 2 of each resource: 0.3 and 1.3. The back face selects 1.3.
    const FluorescenceClosure f = evaluate_fluorescence_closure(s.view(), at(1, 0, true));
    ASSERT_TRUE(f.valid);
    EXPECT_EQ(f.sif_normal_face, 0.3f);
    EXPECT_EQ(f.sif_reverse_face, 1.3f);
    EXPECT_EQ(f.sif, 1.3f);
    EXPECT_EQ(f.matrix_set_id, 3);
    expect_invalid(evaluate_fluorescence_closure(s.view(), at(2, 0)), "primitive beyond the field");

    // Pre-assembled spectra of another scene size fall through to the state
    // fields, and then need no partition or yield.
    s.sif_preassembled = true;
    s.sif_band_count = 2;
    // Two faces, two bands and two primitives would need 8 values; three are present. The 9s would
    // show up in the result if the table were read anyway.
    s.primitive_count = 2;
    s.sif_spectra = {9, 9, 9};
    b[static_cast<std::size_t>(ProcessStateFieldSlot::FluorescenceYield)] = -1;
    EXPECT_EQ(evaluate_fluorescence_closure(s.view(), at(1, 1)).sif, 0.4f);
}

}  // namespace
