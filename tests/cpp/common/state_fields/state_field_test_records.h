/*
 * Builds metadata records for primitive fields held in host memory, for tests that need a valid
 * record to publish or to spoil. The main builder derives the descriptive fields from the
 * quantity, value type and dimensions, then computes the content hash over the result. A shorthand
 * covers scalar temperature, and a second helper renews the hash after a test has edited a record.
 */
#pragma once
// Valid host-resident primitive state-field records for the registry and
// adapter tests.

#include <cstdint>

#include "common/state_fields/state_field_metadata.h"

namespace tarn::test {

// A complete, hashed record of `elements` primitives; spectral records carry
// a band axis. Units follow the quantity.
inline StateFieldMetadata primitive_state_record(FieldQuantity quantity, FieldValueType value_type,
                                                 std::int32_t elements, std::int32_t bands,
                                                 std::uint64_t state_revision = 1) {
    StateFieldMetadata m{};
    m.producer =
        quantity == FieldQuantity::Temperature ? StateFieldProducer::EnergyBalance : StateFieldProducer::Fluorescence;
    m.producer_revision = 1;
    m.state_revision = state_revision;
    m.value_type = value_type;
    m.quantity = quantity;
    m.layout = StateFieldLayout::BandMajor;
    m.element_count = elements;
    m.band_count = bands;
    m.provenance_schema = 1;
    m.semantic_quantity = static_cast<std::uint8_t>(quantity);
    m.semantic_id = m.semantic_quantity;
    m.unit = state_field_unit_for(m.semantic_quantity);
    m.topology = StateFieldTopology::PrimitiveMesh;
    m.normalization = state_field_normalization_for(m.semantic_quantity);
    // A scalar record counts one axis. The band entry is written below all the same, but lies
    // beyond axis_count and so does not affect the hash.
    m.axis_count = value_type == FieldValueType::Spectral ? 2 : 1;
    m.axes[0] = {StateFieldAxisKind::Primitive, elements, 0};
    m.axes[1] = {StateFieldAxisKind::Band, bands, 0};
    // Widened to 64 bits before the multiplication, so large dimensions do not overflow 32 bits. 4
    // elements x 2 bands give 8 for both counts.
    const auto n = static_cast<std::uint64_t>(static_cast<std::int64_t>(elements) * bands);
    m.validity = {StateFieldValidityKind::Complete, n, n, 0};
    m.convergence = {StateFieldConvergenceKind::NotApplicable, 0, 0.0, 0.0};
    m.uncertainty = {StateFieldUncertaintyKind::None, -1, 0, 0.0};
    // Has to come after the assignments above: a hashed field changed later leaves the hash stale,
    // and publishing refuses that.
    m.content_hash = state_field_metadata_content_hash(m);
    return m;
}

inline StateFieldMetadata temperature_record(std::int32_t primitives, std::uint64_t state_revision = 1) {
    return primitive_state_record(FieldQuantity::Temperature, FieldValueType::Scalar, primitives, 1, state_revision);
}

// Works on its own copy, so the caller's record keeps its old hash. Edits to the native residency
// fields do not need it, as the hash leaves them out.
inline StateFieldMetadata rehashed(StateFieldMetadata m) {
    m.content_hash = state_field_metadata_content_hash(m);
    return m;
}

}  // namespace tarn::test
