/*
 * Pins the two hash functions for state fields, one over host values and one over a metadata
 * record, to fixed results. A change to the fields taken in, their order or their encoding then
 * shows up as a failed comparison. Four records cover the default, an ordinary field, wide values
 * and negative counts. The last test sets the limits of the metadata hash: residency, the stored
 * hash and entries beyond the counts must not affect it, while entries within the counts must.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "common/state_fields/state_field_metadata.h"

namespace {

using namespace tarn;

TEST(StateFieldHash, HostValuesHashVectors) {
    // An empty list has a hash of its own, and it is not 0.
    EXPECT_EQ(state_field_host_values_content_hash({}), 0xcbf29ce484222325ull);
    EXPECT_EQ(state_field_host_values_content_hash({0.0f}), 0x0629c6f72cf9ed3bull);
    EXPECT_EQ(state_field_host_values_content_hash({1.0f}), 0x0629c6f76c79ed3bull);
    EXPECT_EQ(state_field_host_values_content_hash({1.0f, 2.0f}), 0x2c1a6fa5d49dab18ull);
    // Bit patterns, not values: -0 differs from +0.
    EXPECT_NE(state_field_host_values_content_hash({-0.0f}), state_field_host_values_content_hash({0.0f}));
}

// The same four records, with the same expected values, are hashed by the
// Python re-implementation in tests/python/test_state_field_metadata_hash.py.
TEST(StateFieldHash, MetadataHashAgreesWithTheReferenceVectors) {
    // Default record without any edits. Its expected value also fixes the member defaults, so
    // changing a default that is hashed breaks this comparison.
    StateFieldMetadata zero{};

    StateFieldMetadata apar{};
    // An ordinary record, written out by hand rather than built by a helper, so that a change to a
    // helper cannot alter the input of the fixed result.
    apar.producer = StateFieldProducer::Fluorescence;
    apar.producer_revision = 1;
    apar.state_revision = 3;
    apar.value_type = FieldValueType::Spectral;
    apar.quantity = FieldQuantity::AbsorbedPar;
    apar.layout = StateFieldLayout::BandMajor;
    apar.element_count = 4;
    apar.band_count = 2;
    apar.provenance_schema = 1;
    apar.semantic_quantity = 9;
    apar.semantic_id = 9;
    apar.unit = StateFieldUnit::EnergyFlux;
    apar.topology = StateFieldTopology::PrimitiveMesh;
    apar.normalization = StateFieldNormalization::PerBand;
    apar.axis_count = 2;
    apar.axes[0] = {StateFieldAxisKind::Primitive, 4, 0};
    apar.axes[1] = {StateFieldAxisKind::Band, 2, 0};
    // 4 primitives x 2 bands give 8 for both counts.
    apar.validity = {StateFieldValidityKind::Complete, 8, 8, 0};
    apar.convergence = {StateFieldConvergenceKind::NotApplicable, 0, 0.0, 0.0};
    apar.uncertainty = {StateFieldUncertaintyKind::None, -1, 0, 0.0};
    apar.upstream_count = 2;
    // The same number as the hash of the single value 1.0f in the test above, used here as the
    // hash of the upstream values.
    apar.upstream[0] = {0x0629c6f76c79ed3bull, 1};
    apar.upstream[1] = {3, 2};

    StateFieldMetadata turbid{};
    turbid.producer = StateFieldProducer::Physiology;
    turbid.producer_revision = 5;
    // The largest 64-bit value, so a revision cut to fewer bits would give another hash.
    turbid.state_revision = std::numeric_limits<std::uint64_t>::max();
    turbid.value_type = FieldValueType::Spectral;
    turbid.quantity = FieldQuantity::TurbidState;
    turbid.domain = StateFieldDomain::Turbid;
    turbid.element_count = 1000;
    turbid.band_count = 3;
    // Bit 40 lies in the upper half of the mask, so the mask has to be hashed with its full 64
    // bits. Revisions are set for bits 0, 4 and 8.
    turbid.dependency_mask = (1ull << 0) | (1ull << 4) | (1ull << 8) | (1ull << 40);
    turbid.dependency_revisions[0] = 11;
    turbid.dependency_revisions[4] = 12;
    turbid.dependency_revisions[8] = 13;
    turbid.provenance_schema = 1;
    turbid.semantic_quantity = 10;
    // Differs from semantic_quantity, while the other filled records use the same number for both.
    // Mixing up the two fields would go unnoticed there, but not here.
    turbid.semantic_id = 0x8DBBE194EFFE3527ull;
    turbid.unit = StateFieldUnit::Assimilation;
    turbid.topology = StateFieldTopology::TurbidSamples;
    turbid.normalization = StateFieldNormalization::PerLeafArea;
    turbid.axis_count = 3;
    turbid.axes[0] = {StateFieldAxisKind::Sample, 1000, 0xABCDEF0123456789ull};
    turbid.axes[1] = {StateFieldAxisKind::ConditionalBranch, 1, 2};
    turbid.axes[2] = {StateFieldAxisKind::Band, 3, 0};
    // 1000 x 1 x 3 = 3000 along the three axes, with one entry fewer in the first count.
    turbid.validity = {StateFieldValidityKind::Masked, 2999, 3000, 77};
    turbid.convergence = {StateFieldConvergenceKind::Converged, 7, 0.25, 0.5};
    turbid.uncertainty = {static_cast<StateFieldUncertaintyKind>(5), 3, 99, 1.5e-3};
    turbid.upstream_count = 3;
    // The first and third entries share the hash 21 and differ in their role, so the role has to
    // be part of what is hashed.
    turbid.upstream[0] = {21, 1};
    turbid.upstream[1] = {22, 2};
    turbid.upstream[2] = {21, 3};

    // Holds negative dimensions and counts. Hashing does not validate, so such a record must still
    // give a definite result, the same in both implementations.
    StateFieldMetadata negative{};
    negative.producer = StateFieldProducer::EnergyBalance;
    negative.producer_revision = 1;
    negative.state_revision = 1;
    negative.quantity = FieldQuantity::Temperature;
    negative.element_count = -7;
    negative.band_count = 1;
    negative.provenance_schema = 1;
    negative.semantic_quantity = 5;
    negative.semantic_id = 5;
    negative.unit = StateFieldUnit::Temperature;
    negative.topology = StateFieldTopology::PrimitiveMesh;
    negative.normalization = StateFieldNormalization::Absolute;
    // A count of -1 although the axis entries are all filled, and likewise -3 for the upstream
    // entries below. The expected value fixes how negative counts are treated.
    negative.axis_count = -1;
    for (auto& axis : negative.axes) axis = {StateFieldAxisKind::Primitive, 7, 0};
    negative.validity = {StateFieldValidityKind::Complete, 7, 7, 0};
    // -0.0 compares equal to 0.0 but has other bits, and infinity has no ordinary decimal form.
    // Both are places where two implementations could easily drift apart.
    negative.convergence = {StateFieldConvergenceKind::Derived, -2, -0.0, std::numeric_limits<double>::infinity()};
    negative.uncertainty = {StateFieldUncertaintyKind::None, -1, 0, 0.0};
    negative.upstream_count = -3;
    for (auto& up : negative.upstream) up = {5, 1};

    // If the hash is changed on purpose, these four values have to change together with the Python
    // ones, or the two sides no longer agree on a record.
    EXPECT_EQ(state_field_metadata_content_hash(zero), 0x465AC6204FE13E6Eull);
    EXPECT_EQ(state_field_metadata_content_hash(apar), 0x545DB1B34E045CCFull);
    EXPECT_EQ(state_field_metadata_content_hash(turbid), 0x002FD8C7C6F77FE7ull);
    EXPECT_EQ(state_field_metadata_content_hash(negative), 0xC66446918F218310ull);
}

// Each variant starts from the same base record, so a difference from its hash can be put down to
// the edit made there.
TEST(StateFieldHash, MetadataHashIgnoresResidencyAndUnusedSlots) {
    StateFieldMetadata base{};
    base.producer = StateFieldProducer::Fluorescence;
    base.element_count = 3;
    base.axis_count = 1;
    base.axes[0] = {StateFieldAxisKind::Primitive, 3, 0};
    base.upstream_count = 1;
    base.upstream[0] = {42, 1};
    const std::uint64_t h = state_field_metadata_content_hash(base);

    StateFieldMetadata resident = base;
    resident.native_resident = true;
    resident.native_backend = StateFieldBackend::Cpu;
    resident.native_residency_id = 9;
    resident.native_residency_revision = 4;
    // The stored hash is not part of its own input. This is what allows a record that already has
    // a hash to be hashed again with the same result.
    resident.content_hash = 123;
    EXPECT_EQ(state_field_metadata_content_hash(resident), h);

    StateFieldMetadata unused = base;
    // Both counts are 1, so only entry 0 of each array is in use. Leftovers in the entries behind
    // it must not make two equal records look different.
    unused.axes[1] = {StateFieldAxisKind::Band, 8, 8};
    unused.axes[3].identity = 5;
    unused.upstream[1] = {7, 2};
    unused.upstream[7] = {7, 7};
    EXPECT_EQ(state_field_metadata_content_hash(unused), h);

    // Used entries do count.
    StateFieldMetadata used = base;
    used.axes[0].identity = 1;
    EXPECT_NE(state_field_metadata_content_hash(used), h);
    // Back to the base record, so that the role is tested without the earlier change to the axis
    // identity.
    used = base;
    used.upstream[0].role = 2;
    EXPECT_NE(state_field_metadata_content_hash(used), h);
}

}  // namespace
