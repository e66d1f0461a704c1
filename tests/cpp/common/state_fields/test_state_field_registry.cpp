/*
 * Exercises adding host fields to a StateFieldRegistry, which keeps three parallel tables: one
 * resource and one metadata entry per field, and a single float array that the resources point
 * into by offset. The first test follows two accepted fields into these tables. The second feeds a
 * list of bad records to one registry and compares the tables with an earlier copy after each
 * refusal. The last checks the index limit function on its own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/validation/device_indexing.h"
#include "common/state_fields/state_field_registry.h"
#include "state_field_test_records.h"
#include "../table_bytes.h"

namespace {

using namespace tarn;
using tarn::test::primitive_state_record;
using tarn::test::rehashed;
using tarn::test::same_bytes;

TEST(StateFieldRegistry, AppendsFieldsSideBySide) {
    StateFieldRegistry registry;
    const auto apar = primitive_state_record(FieldQuantity::AbsorbedPar, FieldValueType::Spectral, 3, 2);
    const auto temperature = tarn::test::temperature_record(4);
    EXPECT_EQ(registry.add_host_state(apar, {1, 2, 3, 4, 5, 6}), 0);
    EXPECT_EQ(registry.add_host_state(temperature, {300, 301, 302, 303}), 1);

    ASSERT_EQ(registry.resources().size(), 2u);
    // The references are taken after both adds, when the table no longer grows, and are not used
    // after clear().
    const StateFieldResource& r0 = registry.resources()[0];
    const StateFieldResource& r1 = registry.resources()[1];
    EXPECT_EQ(r0.value_offset, 0);
    // The first field stores 3 x 2 = 6 values, so the second starts at 6 without padding. The
    // plain numbers for type, quantity and layout pin the stored codes: renumbering an enum fails
    // here.
    EXPECT_EQ(r1.value_offset, 6);
    EXPECT_EQ(r0.value_type, 1);
    EXPECT_EQ(r0.quantity, 9);
    EXPECT_EQ(r0.layout, 1);
    EXPECT_EQ(r0.element_count, 3);
    EXPECT_EQ(r0.band_count, 2);
    EXPECT_EQ(r1.quantity, 5);
    EXPECT_EQ(registry.values(), (std::vector<float>{1, 2, 3, 4, 5, 6, 300, 301, 302, 303}));
    ASSERT_EQ(registry.metadata().size(), 2u);
    EXPECT_EQ(registry.metadata()[1].content_hash, temperature.content_hash);

    StateFieldRegistry copy = registry;
    registry.clear();
    EXPECT_TRUE(registry.resources().empty() && registry.values().empty() && registry.metadata().empty());
    EXPECT_EQ(copy.values().size(), 10u);
}

TEST(StateFieldRegistry, RefusalsInCheckOrderLeaveTheTablesAsTheyWere) {
    const auto valid = [] {
        // 2 x 2 gives four values, which is why most rows pass {1, 2, 3, 4}: the value list is
        // then not what causes the refusal.
        return primitive_state_record(FieldQuantity::AbsorbedPar, FieldValueType::Spectral, 2, 2);
    };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<void(StateFieldMetadata&)> change;
        std::vector<float> values;
        std::string error;
        bool overflow;
    };
    const std::vector<Case> cases = {
        {"producer unknown, revision also 0",
         [](auto& m) {
             m.producer = StateFieldProducer::Unknown;
             m.producer_revision = 0;
         },
         {1, 2, 3, 4},
         "StateField producer is unknown",
         false},
        {"producer revision 0",
         [](auto& m) { m.producer_revision = 0; },
         {1, 2, 3, 4},
         "StateField producer and state revisions must be non-zero",
         false},
        {"state revision 0",
         [](auto& m) { m.state_revision = 0; },
         {1, 2, 3, 4},
         "StateField producer and state revisions must be non-zero",
         false},
        {"quantity 0",
         [](auto& m) { m.quantity = FieldQuantity{}; },
         {1, 2, 3, 4},
         "StateField quantity and dimensions must be defined",
         false},
        {"no elements",
         [](auto& m) { m.element_count = 0; },
         {},
         "StateField quantity and dimensions must be defined",
         false},
        {"negative bands",
         [](auto& m) { m.band_count = -2; },
         {1, 2, 3, 4},
         "StateField quantity and dimensions must be defined",
         false},
        {"scalar with two bands (provenance would pass)",
         [](auto& m) {
             // Rehashing keeps the provenance valid, so the refusal must come from the registry's
             // own rule for scalars.
             m.value_type = FieldValueType::Scalar;
             m.axis_count = 1;
             m = rehashed(m);
         },
         {1, 2, 3, 4},
         "scalar StateField must contain exactly one band",
         false},
        {"active dependency without revision",
         [](auto& m) {
             // Bit 8 is the last of the nine dependency slots, so this also covers the upper end
             // of the range that is checked.
             m.dependency_mask = 1u << 8;
             m = rehashed(m);
         },
         {1, 2, 3, 4},
         "active StateField dependency revision must be non-zero",
         false},
        {"native residency incomplete",
         [](auto& m) {
             // The residency revision is left out. The later native row sets it to 2, gets past
             // this rule and is refused for not being a host field.
             m.native_resident = true;
             m.native_backend = StateFieldBackend::Cpu;
             m.native_residency_id = 4;
         },
         {1, 2, 3, 4},
         "native StateField residency identity is incomplete",
         false},
        {"host field with a residency id",
         [](auto& m) { m.native_residency_id = 4; },
         {1, 2, 3, 4},
         "host StateField cannot advertise native residency",
         false},
        {"stale provenance",
         [](auto& m) { m.state_revision = 7; },
         {1, 2, 3, 4},
         "StateField content hash is stale",
         false},
        {"native resident with valid provenance",
         [](auto& m) {
             m.native_resident = true;
             m.native_backend = StateFieldBackend::Cpu;
             m.native_residency_id = 4;
             m.native_residency_revision = 2;
         },
         {1, 2, 3, 4},
         "host StateField registration requires host residency",
         false},
        {"2^31 values",
         [](auto& m) {
             // 65536 x 32768 = 2^31, one more than the largest index 2^31 - 1. The empty value
             // list shows that the limit is tested before the list length; otherwise this row
             // would need 2^31 floats.
             m = primitive_state_record(FieldQuantity::AbsorbedPar, FieldValueType::Spectral, 65536, 32768);
         },
         {},
         "StateField is not device-indexable",
         true},
        {"one value short", [](auto&) {}, {1, 2, 3}, "StateField values do not match declared dimensions", false},
        {"NaN value", [](auto&) {}, {1, nan, 3, 4}, "StateField values must be finite", false},
        {"infinite value", [](auto&) {}, {1, 2, -inf, 4}, "StateField values must be finite", false},
    };

    StateFieldRegistry registry;
    // A field already in place makes the comparison with the copy meaningful: a refusal must
    // neither add to the tables nor disturb what they hold.
    ASSERT_EQ(registry.add_host_state(tarn::test::temperature_record(3), {290, 291, 292}), 0);
    const StateFieldRegistry before = registry;
    for (const Case& c : cases) {
        StateFieldMetadata m = valid();
        c.change(m);
        std::string error;
        bool overflow = false;
        try {
            registry.add_host_state(m, c.values);
        } catch (const std::overflow_error& e) {
            // std::overflow_error and std::invalid_argument have no common base below
            // std::exception, so the order of the handlers does not matter.
            error = e.what();
            overflow = true;
        } catch (const std::invalid_argument& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(overflow, c.overflow) << c.name;
        EXPECT_TRUE(same_bytes(registry.resources(), before.resources())) << c.name;
        EXPECT_EQ(registry.values(), before.values()) << c.name;
        EXPECT_TRUE(same_bytes(registry.metadata(), before.metadata())) << c.name;
    }
    // Bits above the nine dependency slots are ignored.
    StateFieldMetadata high_bit = valid();
    high_bit.dependency_mask = 1ull << 40;
    // Index 1 follows directly on the first field, so the refused records used up no index.
    EXPECT_EQ(registry.add_host_state(rehashed(high_bit), {1, 2, 3, 4}), 1);
}

TEST(StateFieldRegistry, DeviceIndexingLimitIsCheckedWithoutWrapping) {
    // The limit is inclusive: kMax - 10 plus 10 fits, plus 11 does not, and an offset already
    // above it fails even with nothing to add. In the last check 5 + (2^64 - 1) would wrap to 4,
    // which a plain sum would wrongly accept.
    constexpr std::uint64_t kMax = 0x7fffffffu;
    EXPECT_TRUE(fits_device_indexing(0, kMax));
    EXPECT_TRUE(fits_device_indexing(kMax - 10, 10));
    EXPECT_FALSE(fits_device_indexing(kMax - 10, 11));
    EXPECT_FALSE(fits_device_indexing(kMax + 1, 0));
    // A sum that would wrap 64 bits is still refused.
    EXPECT_FALSE(fits_device_indexing(5, std::numeric_limits<std::uint64_t>::max()));
}

}  // namespace
