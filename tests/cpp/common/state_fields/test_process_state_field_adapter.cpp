/*
 * Tests the adapter that holds process state fields in six slots, and the functions that publish
 * fluorescence results through it. Values and metadata are published into slots; compiling then
 * packs the occupied slots into a registry and appends a descriptor for each, and the bindings
 * tell which descriptor belongs to which slot. Refused calls are checked by comparing snapshots
 * from before and after, which covers values, metadata hashes and registry rows. The fluorescence
 * tests add that several slots change together or not at all, and that their records are linked by
 * shared upstream hashes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/state_fields/primitive_fluorescence_publication.h"
#include "common/state_fields/process_state_field_adapter.h"
#include "state_field_test_records.h"
#include "../table_bytes.h"

namespace {

using namespace tarn;
using tarn::test::primitive_state_record;
using tarn::test::rehashed;
using tarn::test::temperature_record;
using Slot = ProcessStateFieldSlot;

// One entry per slot, in the order temperature, apar, absorption partition, yield, normal face,
// reverse face. -1 means that the slot has no descriptor.
constexpr ProcessStateFieldBindings kUnbound = {-1, -1, -1, -1, -1, -1};

// Everything the slots hold, as compiling a copy shows it; the adapter itself
// is left untouched.
struct Snapshot {
    std::vector<bool> occupied;
    std::vector<float> values;
    std::vector<std::uint64_t> content_hashes;
    std::vector<StateFieldResource> rows;
    // Values are compared with float ==, which works here because the adapter refuses values that
    // are not finite. Rows are compared by their bytes, so a changed offset counts as a difference
    // too.
    bool operator==(const Snapshot& o) const {
        return occupied == o.occupied && values == o.values && content_hashes == o.content_hashes &&
               tarn::test::same_bytes(rows, o.rows);
    }
};

// Compiling rewrites the registry and the bindings, so it is done on a copy. The descriptors are
// thrown away; the registry of the copy supplies the rest of the snapshot.
Snapshot snapshot(const ProcessStateFieldAdapter& adapter) {
    Snapshot s;
    for (std::uint32_t i = 0; i < 6; ++i) s.occupied.push_back(adapter.has(static_cast<Slot>(i)));
    ProcessStateFieldAdapter copy = adapter;
    std::vector<FieldDescriptor> descriptors;
    copy.compile_append(descriptors);
    s.values = copy.registry().values();
    s.rows = copy.registry().resources();
    // The order is that of the occupied slots, so an index here is a slot number only if no
    // earlier slot is empty. Without a temperature, index 0 is the apar slot.
    for (const auto& m : copy.registry().metadata()) s.content_hashes.push_back(m.content_hash);
    return s;
}

// Returns the message of a refused publish, or an empty string if it was accepted. Exceptions
// other than std::invalid_argument pass through and fail the test.
std::string publish_error(ProcessStateFieldAdapter& adapter, Slot slot, const StateFieldMetadata& m,
                          std::vector<float> values) {
    try {
        // Moves this function's own copy of the values, so the vector in the caller's case table
        // stays intact.
        adapter.publish(slot, m, std::move(values));
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

TEST(ProcessStateFieldAdapter, NewAdapterIsEmpty) {
    ProcessStateFieldAdapter adapter;
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_FALSE(adapter.has(static_cast<Slot>(i)));
    EXPECT_EQ(adapter.bindings(), kUnbound);
    // Three descriptors are already in the list, to show that an empty adapter appends nothing and
    // leaves the size alone.
    std::vector<FieldDescriptor> descriptors(3);
    EXPECT_EQ(adapter.compile_append(descriptors), kUnbound);
    EXPECT_EQ(descriptors.size(), 3u);
    EXPECT_TRUE(adapter.registry().resources().empty());
}

TEST(ProcessStateFieldAdapter, PublishRefusalsInCheckOrderLeaveTheSlotAsItWas) {
    // Valid record of 2 primitives x 2 bands. Most cases spoil one thing in it and pass four
    // values, so that the value count is not what gets refused.
    const auto apar = [] { return primitive_state_record(FieldQuantity::AbsorbedPar, FieldValueType::Spectral, 2, 2); };
    struct Case {
        const char* name;
        Slot slot;
        std::function<StateFieldMetadata()> metadata;
        std::vector<float> values;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"slot 6", static_cast<Slot>(6), apar, {1, 2, 3, 4}, "process StateField slot is invalid"},
        {"temperature into the apar slot",
         Slot::Apar,
         [] { return temperature_record(4); },
         {1, 2, 3, 4},
         "process StateField slot quantity/value type mismatch"},
        {"scalar apar",
         Slot::Apar,
         [] { return primitive_state_record(FieldQuantity::AbsorbedPar, FieldValueType::Scalar, 4, 1); },
         {1, 2, 3, 4},
         "process StateField slot quantity/value type mismatch"},
        {"spectrum into the yield slot",
         Slot::FluorescenceYield,
         [] { return primitive_state_record(FieldQuantity::FluorescenceSpectrum, FieldValueType::Spectral, 2, 2); },
         {1, 2, 3, 4},
         "process StateField slot quantity/value type mismatch"},
        {"unknown producer",
         Slot::Apar,
         [&] {
             // The record is not rehashed, so its hash is stale as well. That the producer message
             // is expected shows this check runs before the hash check; the same holds for the
             // next cases, which change the state revision and the dimensions.
             auto m = apar();
             m.producer = StateFieldProducer::Unknown;
             return m;
         },
         {1, 2, 3, 4},
         "StateField producer is unknown"},
        {"state revision 0",
         Slot::Apar,
         [&] {
             auto m = apar();
             m.state_revision = 0;
             return m;
         },
         {1, 2, 3, 4},
         "StateField producer and state revisions must be non-zero"},
        {"no elements",
         Slot::Apar,
         [&] {
             // No values are passed, which agrees with 0 elements x 2 bands. The count would
             // match, so the refusal has to come from the dimension itself.
             auto m = apar();
             m.element_count = 0;
             return m;
         },
         {},
         "StateField quantity and dimensions must be defined"},
        {"scalar temperature with two bands",
         Slot::Temperature,
         [] {
             // 2 elements x 2 bands match the four values, which leaves the rule that a scalar has
             // one band as the reason for refusal.
             auto m = temperature_record(2);
             m.band_count = 2;
             return m;
         },
         {1, 2, 3, 4},
         "scalar StateField must contain exactly one band"},
        {"active dependency without revision",
         Slot::Apar,
         [&] {
             // Bit 2 marks a dependency as active while dependency_revisions[2] is left unset. The
             // new hash keeps the record consistent apart from that.
             auto m = apar();
             m.dependency_mask = 1u << 2;
             return rehashed(m);
         },
         {1, 2, 3, 4},
         "active StateField dependency revision must be non-zero"},
        {"native residency incomplete",
         Slot::Apar,
         [&] {
             // Gives an id but neither a backend nor a residency revision; the cases below that
             // set all three get past this check.
             auto m = apar();
             m.native_resident = true;
             m.native_residency_id = 3;
             return m;
         },
         {1, 2, 3, 4},
         "native StateField residency identity is incomplete"},
        {"native resident with stale provenance",
         Slot::Apar,
         [&] {
             // The residency identity is complete here, and since the hash does not cover it, the
             // changed content_hash is what makes the record stale. The stale hash is reported
             // ahead of the refusal of native fields shown in the next case.
             auto m = apar();
             m.native_resident = true;
             m.native_backend = StateFieldBackend::Cpu;
             m.native_residency_id = 3;
             m.native_residency_revision = 1;
             m.content_hash += 1;
             return m;
         },
         {1, 2, 3, 4},
         "StateField content hash is stale"},
        {"native resident with valid provenance",
         Slot::Apar,
         [&] {
             // Needs no rehash, because residency is outside the hash. The metadata is therefore
             // consistent, and the refusal comes from the adapter, which works on values in host
             // memory.
             auto m = apar();
             m.native_resident = true;
             m.native_backend = StateFieldBackend::Cpu;
             m.native_residency_id = 3;
             m.native_residency_revision = 1;
             return m;
         },
         {1, 2, 3, 4},
         "process StateField adapter requires host-visible values"},
        {"host field with a backend",
         Slot::Apar,
         [&] {
             // The reverse of the incomplete residency above: a backend is named although
             // native_resident is not set.
             auto m = apar();
             m.native_backend = StateFieldBackend::Vulkan;
             return m;
         },
         {1, 2, 3, 4},
         "host StateField cannot advertise native residency"},
        {"bad provenance",
         Slot::Apar,
         [&] {
             // Rehashed, because a stale hash would otherwise be a second fault in the record and
             // could hide the unit check.
             auto m = apar();
             m.unit = StateFieldUnit::Ratio;
             return rehashed(m);
         },
         {1, 2, 3, 4},
         "StateField unit or normalization does not match quantity"},
        {"one value too many",
         Slot::Apar,
         apar,
         {1, 2, 3, 4, 5},
         "process StateField values do not match declared dimensions: apar holds 5 values, not 4 (2 bands x 2 "
         "primitives)"},
        {"infinite value",
         Slot::Apar,
         apar,
         {1, 2, std::numeric_limits<float>::infinity(), 4},
         "process StateField values must be finite"},
    };

    ProcessStateFieldAdapter adapter;
    // The slot is filled beforehand with another shape, 1 primitive x 3 bands. A refusal that
    // emptied the slot or wrote part of the new field would then differ from the first snapshot.
    adapter.publish(Slot::Apar, primitive_state_record(FieldQuantity::AbsorbedPar, FieldValueType::Spectral, 1, 3),
                    {7, 8, 9});
    const Snapshot before = snapshot(adapter);
    // All cases run on the same adapter and are compared with the same first snapshot, so damage
    // done by one case is reported under its name.
    for (const Case& c : cases) {
        EXPECT_EQ(publish_error(adapter, c.slot, c.metadata(), c.values), c.error) << c.name;
        EXPECT_TRUE(snapshot(adapter) == before) << c.name;
    }
    // The unspoiled record goes in after all the refusals, which shows that the failures above are
    // due to the edits and that the adapter is still usable.
    EXPECT_EQ(publish_error(adapter, Slot::Apar, apar(), {1, 2, 3, 4}), "");
    EXPECT_EQ(snapshot(adapter).values, (std::vector<float>{1, 2, 3, 4}));  // replaced, not appended

    // A slot number out of range raises an exception in these calls as well; has() does not answer
    // false for it.
    for (auto call : {std::function<void()>([&] { (void)adapter.has(static_cast<Slot>(6)); }),
                      std::function<void()>([&] { adapter.clear(static_cast<Slot>(6)); })}) {
        try {
            call();
            ADD_FAILURE() << "slot 6 was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "process StateField slot is invalid");
        }
    }
}

// Follows one adapter through publishing, compiling, clearing one slot, compiling again and
// clearing everything, checking at each stage what the compiled view shows.
TEST(ProcessStateFieldAdapter, CompileAppendsOneStateDescriptorPerOccupiedSlot) {
    ProcessStateFieldAdapter adapter;
    adapter.publish(Slot::Temperature, temperature_record(2), {300, 310});
    adapter.publish(Slot::SifNormalFace,
                    primitive_state_record(FieldQuantity::FluorescenceSpectrum, FieldValueType::Spectral, 2, 3),
                    {1, 2, 3, 4, 5, 6});
    // Stands for descriptors that other code has put in the list. The adapter appends behind them,
    // so its first binding is 10 and not 0.
    std::vector<FieldDescriptor> descriptors(10);
    // Bindings are positions in the whole descriptor list. Temperature is slot 0 and gets 10, the
    // normal face is slot 4 and gets 11; the empty slots between them take up no descriptor.
    const ProcessStateFieldBindings expected = {10, -1, -1, -1, 11, -1};
    EXPECT_EQ(adapter.compile_append(descriptors), expected);
    EXPECT_EQ(adapter.bindings(), expected);
    ASSERT_EQ(descriptors.size(), 12u);

    const FieldDescriptor& t = descriptors[10];
    EXPECT_EQ(t.kind, kFieldKindStateField);
    EXPECT_EQ(t.value_type, FieldValueType::Scalar);
    EXPECT_EQ(t.quantity, FieldQuantity::Temperature);
    // Index counts rows of the adapter's registry, not positions in the descriptor list:
    // descriptor 10 refers to row 0, descriptor 11 to row 1. Count is the number of bands, 1 for
    // the scalar and 3 for the spectrum.
    EXPECT_EQ(t.index, 0);
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(t.fallback, -1);
    const FieldDescriptor& s = descriptors[11];
    EXPECT_EQ(s.value_type, FieldValueType::Spectral);
    EXPECT_EQ(s.quantity, FieldQuantity::FluorescenceSpectrum);
    EXPECT_EQ(s.index, 1);
    EXPECT_EQ(s.count, 3);
    ASSERT_EQ(adapter.registry().resources().size(), 2u);
    // The two temperatures come first in the packed values, so the spectrum starts at offset 2 and
    // its 2 x 3 values fill the rest.
    EXPECT_EQ(adapter.registry().resources()[1].value_offset, 2);
    EXPECT_EQ(adapter.registry().values(), (std::vector<float>{300, 310, 1, 2, 3, 4, 5, 6}));

    // Clearing a slot leaves the compiled view until the next compile.
    adapter.clear(Slot::SifNormalFace);
    EXPECT_FALSE(adapter.has(Slot::SifNormalFace));
    EXPECT_EQ(adapter.bindings(), expected);
    EXPECT_EQ(adapter.registry().resources().size(), 2u);
    // Compiling appends and does not remove the descriptors of an earlier compile. Without cutting
    // the list back to 10, the temperature would be bound to 12.
    descriptors.resize(10);
    EXPECT_EQ(adapter.compile_append(descriptors), (ProcessStateFieldBindings{10, -1, -1, -1, -1, -1}));
    EXPECT_EQ(adapter.registry().values(), (std::vector<float>{300, 310}));

    // Unlike clearing a single slot, clearing the whole adapter also resets the bindings and the
    // registry at once, without another compile.
    adapter.clear();
    EXPECT_FALSE(adapter.has(Slot::Temperature));
    EXPECT_EQ(adapter.bindings(), kUnbound);
    EXPECT_TRUE(adapter.registry().resources().empty() && adapter.registry().values().empty());
}

// Checks ownership: changes to a copy must not reach its source, and an adapter whose contents
// were moved away must still accept an assignment.
TEST(ProcessStateFieldAdapter, CopiesAreDeepAndMovedFromAdaptersCanBeReassigned) {
    ProcessStateFieldAdapter original;
    original.publish(Slot::Temperature, temperature_record(2), {300, 310});
    std::vector<FieldDescriptor> descriptors;
    original.compile_append(descriptors);

    ProcessStateFieldAdapter copy = original;
    // Replaces the slot and then empties the copy. If the two shared storage, the original would
    // lose its temperature or its compiled values.
    copy.publish(Slot::Temperature, temperature_record(2, 2), {1, 2});
    copy.clear();
    EXPECT_TRUE(original.has(Slot::Temperature));
    EXPECT_EQ(original.registry().values(), (std::vector<float>{300, 310}));
    // The descriptor list was empty at that compile, so the temperature was bound to 0.
    EXPECT_EQ(original.bindings()[0], 0);

    ProcessStateFieldAdapter assigned;
    assigned = original;
    assigned = assigned;  // self-assignment keeps the state
    EXPECT_TRUE(snapshot(assigned) == snapshot(original));

    ProcessStateFieldAdapter moved = std::move(original);
    EXPECT_TRUE(moved.has(Slot::Temperature));
    // Asking a moved-from adapter for a slot throws instead of reporting the slot as empty.
    // Copying from it is allowed, and gives an empty adapter that works normally.
    EXPECT_THROW((void)original.has(Slot::Temperature), std::logic_error);  // NOLINT(bugprone-use-after-move)
    ProcessStateFieldAdapter copy_of_moved_from = original;                 // NOLINT(bugprone-use-after-move)
    EXPECT_FALSE(copy_of_moved_from.has(Slot::Temperature));
    EXPECT_EQ(copy_of_moved_from.bindings(), kUnbound);

    // Copy assignment makes the adapter usable again. It is then moved from a second time, so that
    // move assignment into a moved-from adapter is covered as well.
    original = moved;  // copy into the moved-from adapter
    EXPECT_TRUE(original.has(Slot::Temperature));
    ProcessStateFieldAdapter target = std::move(original);
    original = ProcessStateFieldAdapter();  // move into it again
    EXPECT_FALSE(original.has(Slot::Temperature));
    // The adapter that received the contents is independent of what is later assigned to their
    // former owner.
    EXPECT_TRUE(target.has(Slot::Temperature));
}

// A valid publication for 2 primitives, 2 apar bands and 3 SIF bands. The lengths follow from
// that: 2 x 2 = 4 for apar and absorption partition, 2 for the yield, which has no bands, and 2 x
// 3 = 6 for each face. The two faces hold different values, so that swapping them would be
// noticed.
PrimitiveFluorescenceStatePublication publication() {
    PrimitiveFluorescenceStatePublication p;
    p.primitive_count = 2;
    p.n_apar_bands = 2;
    p.n_sif_bands = 3;
    p.matrix_set_id = 4;
    p.apar = {10, 11, 12, 13};
    p.absorption_partition = {0.5f, 0.6f, 0.7f, 0.8f};
    p.fluorescence_yield = {0.01f, 0.02f};
    p.normal_face = {1, 2, 3, 4, 5, 6};
    p.reverse_face = {6, 5, 4, 3, 2, 1};
    return p;
}

// Adapter with a temperature in slot 0 and an earlier fluorescence state.
ProcessStateFieldAdapter occupied_adapter() {
    ProcessStateFieldAdapter adapter;
    adapter.publish(Slot::Temperature, temperature_record(2), {300, 310});
    // Fills slots 1 to 5 and leaves the temperature alone. All six slots are then occupied, with 2
    // + 4 + 4 + 2 + 6 + 6 = 24 values.
    publish_primitive_fluorescence_state(adapter, publication(), 1);
    return adapter;
}

// Compiles a full publication and checks that the five records agree on producer, revision and
// upstream identities, while quantity, bands and layout differ by slot.
TEST(PrimitiveFluorescencePublication, PublishesFiveLinkedSlots) {
    ProcessStateFieldAdapter adapter;
    publish_primitive_fluorescence_state(adapter, publication(), 5);
    EXPECT_FALSE(adapter.has(Slot::Temperature));
    std::vector<FieldDescriptor> descriptors;
    EXPECT_EQ(adapter.compile_append(descriptors), (ProcessStateFieldBindings{-1, 0, 1, 2, 3, 4}));

    // Taken from the apar values alone. All five records must carry it as their first upstream
    // entry, which ties the partition, yield and spectra to the apar they were computed with.
    const std::uint64_t apar_hash = state_field_host_values_content_hash({10, 11, 12, 13});
    const auto& metadata = adapter.registry().metadata();
    ASSERT_EQ(metadata.size(), 5u);
    const FieldQuantity quantities[5] = {FieldQuantity::AbsorbedPar, FieldQuantity::AbsorptionPartition,
                                         FieldQuantity::FluorescenceYield, FieldQuantity::FluorescenceSpectrum,
                                         FieldQuantity::FluorescenceSpectrum};
    const std::int32_t bands[5] = {2, 2, 1, 3, 3};
    // The temperature slot is empty, so metadata index i belongs to slot i + 1.
    for (int i = 0; i < 5; ++i) {
        const StateFieldMetadata& m = metadata[static_cast<std::size_t>(i)];
        EXPECT_EQ(m.quantity, quantities[i]) << i;
        EXPECT_EQ(m.band_count, bands[i]) << i;
        EXPECT_EQ(m.producer, StateFieldProducer::Fluorescence) << i;
        EXPECT_EQ(m.state_revision, 5u) << i;
        // Index 2 is the yield, a scalar with one value per primitive; the four spectral records
        // are band-major.
        EXPECT_EQ(m.layout, i == 2 ? StateFieldLayout::ElementMajor : StateFieldLayout::BandMajor) << i;
        ASSERT_EQ(m.upstream_count, 2) << i;
        EXPECT_EQ(m.upstream[0].hash, apar_hash) << i;
        EXPECT_EQ(m.upstream[0].role, 1u) << i;
        EXPECT_EQ(m.upstream[1].hash, 5u) << i;  // matrix set 4, plus one
        EXPECT_EQ(m.upstream[1].role, 2u) << i;
        EXPECT_EQ(m.content_hash, state_field_metadata_content_hash(m)) << i;
    }
}

// A publication fills five slots, but must take effect as a whole. The cases fail before the first
// slot, on the first, in the middle and on the last, and the adapter has to look the same after
// each.
TEST(PrimitiveFluorescencePublication, FailuresLeaveAllSixSlotsUnchanged) {
    struct Case {
        const char* name;
        std::function<void(PrimitiveFluorescenceStatePublication&, std::uint64_t&)> change;
        std::string error;
    };
    // Shared by the cases whose ids, dimensions or revision are unusable. Revision 0 gets this
    // message too, not the one from the metadata check, so it is caught before a record reaches a
    // slot.
    const std::string incomplete = "primitive fluorescence StateField publication is incomplete";
    const std::vector<Case> cases = {
        {"matrix set -1", [](auto& p, auto&) { p.matrix_set_id = -1; }, incomplete},
        {"no primitives", [](auto& p, auto&) { p.primitive_count = 0; }, incomplete},
        {"no SIF bands", [](auto& p, auto&) { p.n_sif_bands = 0; }, incomplete},
        {"state revision 0", [](auto&, auto& r) { r = 0; }, incomplete},
        {"apar one value short", [](auto& p, auto&) { p.apar.pop_back(); },
         "process StateField values do not match declared dimensions: apar holds 3 values, not 4 (2 bands x 2 "
         "primitives)"},
        // A scalar slot: its count without bands.
        {"yield one value long", [](auto& p, auto&) { p.fluorescence_yield.push_back(1.0f); },
         "process StateField values do not match declared dimensions: fluorescence_yield holds 3 values, not 2 (2 "
         "primitives)"},
        // Fails on the last slot, after four were accepted on the copy.
        {"NaN in the reverse face", [](auto& p, auto&) { p.reverse_face[5] = std::numeric_limits<float>::quiet_NaN(); },
         "process StateField values must be finite"},
    };
    ProcessStateFieldAdapter adapter = occupied_adapter();
    const Snapshot before = snapshot(adapter);
    for (const Case& c : cases) {
        auto p = publication();
        p.apar[0] = 99.0f;  // would change every hash if anything were installed
        // Differs from the revision 1 already installed, so an installed record would also show by
        // its revision.
        std::uint64_t revision = 9;
        c.change(p, revision);
        std::string error;
        try {
            // If the call is accepted, the error stays empty and the comparison below fails, as
            // every case expects a message.
            publish_primitive_fluorescence_state(adapter, std::move(p), revision);
        } catch (const std::invalid_argument& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.name;
        // The snapshot includes the temperature, so a failure that disturbed the unrelated slot 0
        // would be seen as well.
        EXPECT_TRUE(snapshot(adapter) == before) << c.name;
    }
}

// Uses separate adapters for the same and for changed inputs, so that differences in the hashes
// can come from the inputs and not from what an adapter held before.
TEST(PrimitiveFluorescencePublication, ContentHashesFollowTheInputs) {
    ProcessStateFieldAdapter a;
    ProcessStateFieldAdapter b;
    ProcessStateFieldAdapter c;
    publish_primitive_fluorescence_state(a, publication(), 3);
    publish_primitive_fluorescence_state(b, publication(), 3);
    auto changed = publication();
    // A single apar value changes, from 13 to 13.5, while matrix set and revision stay the same.
    changed.apar[3] = 13.5f;
    publish_primitive_fluorescence_state(c, changed, 3);
    const auto ha = snapshot(a).content_hashes;
    const auto hb = snapshot(b).content_hashes;
    const auto hc = snapshot(c).content_hashes;
    ASSERT_EQ(ha.size(), 5u);
    EXPECT_EQ(ha, hb);
    // All five hashes must change, although the partition, yield and spectra have the same values
    // as before: each record carries the apar hash as an upstream entry.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NE(ha[i], hc[i]) << "slot " << i + 1;

    auto other_matrix_set = publication();
    // Set 0 is a valid id. With one added, its upstream hash is 1 instead of the 5 that stands for
    // set 4; the addition keeps it apart from 0, which the metadata builder refuses as an upstream
    // identity.
    other_matrix_set.matrix_set_id = 0;
    ProcessStateFieldAdapter d;
    publish_primitive_fluorescence_state(d, other_matrix_set, 3);
    EXPECT_NE(snapshot(d).content_hashes[0], ha[0]);
}

// Covers spectra that arrive ready-made for both faces. They replace slots 4 and 5 together, and
// the other four slots are not touched.
TEST(PrimitiveFluorescencePublication, PreassembledSourcesReplaceOnlyTheSifSlots) {
    ProcessStateFieldAdapter adapter = occupied_adapter();
    const Snapshot before = snapshot(adapter);
    try {
        // The empty spectra agree with 0 bands, so it is the band count itself that is refused.
        publish_preassembled_primitive_fluorescence_sources(adapter, 2, 0, {}, {}, 1);
        ADD_FAILURE() << "band count 0 was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "preassembled fluorescence source publication is incomplete");
    }
    try {
        // The normal face is valid and the reverse face is one value short. Had the normal face
        // been installed before the second was checked, the snapshot comparison below would fail.
        publish_preassembled_primitive_fluorescence_sources(adapter, 2, 1, {1, 2}, {1}, 1);
        ADD_FAILURE() << "a short reverse face was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "process StateField values do not match declared dimensions: reverse_face holds 1 "
                               "value, not 2 (1 band x 2 primitives)");
    }
    EXPECT_TRUE(snapshot(adapter) == before);

    publish_preassembled_primitive_fluorescence_sources(adapter, 2, 1, {7, 8}, {9, 10}, 4);
    // The first 12 values belong to slots 0 to 3: 2 temperatures, 4 apar, 4 partition and 2 yield
    // values. The two spectra shrink from 6 values each to 2, so the total drops from 24 to 16.
    const Snapshot after = snapshot(adapter);
    // Slots 0 to 3 keep their values and identities; 4 and 5 hold the spectra.
    EXPECT_EQ(std::vector<float>(after.values.begin(), after.values.begin() + 12),
              std::vector<float>(before.values.begin(), before.values.begin() + 12));
    EXPECT_EQ(std::vector<float>(after.values.begin() + 12, after.values.end()), (std::vector<float>{7, 8, 9, 10}));
    // All six slots are occupied, so the index equals the slot number here.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(after.content_hashes[i], before.content_hashes[i]);

    // A snapshot keeps hashes but not the records themselves, so a copy is compiled again to read
    // the metadata.
    ProcessStateFieldAdapter copy = adapter;
    std::vector<FieldDescriptor> descriptors;
    copy.compile_append(descriptors);
    const StateFieldMetadata& normal = copy.registry().metadata()[4];
    EXPECT_EQ(normal.quantity, FieldQuantity::FluorescenceSpectrum);
    // Ready-made spectra name neither an apar field nor a matrix set as their origin, unlike those
    // of a full publication.
    EXPECT_EQ(normal.upstream_count, 0);
    EXPECT_EQ(normal.state_revision, 4u);
    // The faces hold 7, 8 and 9, 10, yet their hashes are equal: the metadata hash covers the
    // record, not the values. It cannot be used to tell whether the values have changed.
    EXPECT_EQ(normal.content_hash, copy.registry().metadata()[5].content_hash);  // same record for both faces
}

// Each call passes 0 for one of the two upstream identities and a valid 1 for the other, so
// neither may be left out when a linked record is built.
TEST(PrimitiveFluorescencePublication, MetadataNeedsBothUpstreamIdentities) {
    EXPECT_THROW(make_primitive_state_field_metadata(1, 2, 0, 1, FieldValueType::Spectral, FieldQuantity::AbsorbedPar,
                                                     2, StateFieldLayout::BandMajor),
                 std::logic_error);
    EXPECT_THROW(make_primitive_state_field_metadata(1, 2, 1, 0, FieldValueType::Spectral, FieldQuantity::AbsorbedPar,
                                                     2, StateFieldLayout::BandMajor),
                 std::logic_error);
}

}  // namespace
