/*
 * Builds the record that describes a full set of primitive temperatures and hands it, with the
 * values, to the temperature slot of an adapter. The range check runs first, so refused values
 * never reach the adapter and the slot keeps what it held.
 */
#include "common/state_fields/primitive_temperature_publication.h"

#include <utility>

#include "common/validation/value_rules.h"

namespace tarn {

StateFieldMetadata primitive_temperature_metadata(std::uint64_t revision, std::int32_t primitive_count) {
    // Value-initialised, so the fields not set below stay zero: no active dependency, no upstream
    // entry and no native residency.
    StateFieldMetadata m{};
    m.producer = StateFieldProducer::EnergyBalance;
    m.producer_revision = 1;
    m.state_revision = revision;
    m.value_type = FieldValueType::Scalar;
    m.quantity = FieldQuantity::Temperature;
    m.domain = StateFieldDomain::Primitive;
    // With a single band both layouts put element e at offset e, so the choice does not move any
    // value.
    m.layout = StateFieldLayout::ElementMajor;
    m.element_count = primitive_count;
    m.band_count = 1;
    m.provenance_schema = kStateFieldProvenanceSchema;
    m.semantic_quantity = kSemanticPrimitiveTemperature;
    m.semantic_id = kSemanticPrimitiveTemperature;
    m.unit = StateFieldUnit::Temperature;
    m.topology = StateFieldTopology::PrimitiveMesh;
    m.normalization = StateFieldNormalization::Absolute;
    m.axis_count = 1;
    m.axes[0] = StateFieldAxis{StateFieldAxisKind::Primitive, primitive_count, 0};
    m.validity = StateFieldValidity{StateFieldValidityKind::Complete, static_cast<uint64_t>(primitive_count),
                                    static_cast<uint64_t>(primitive_count), 0};
    m.convergence = StateFieldConvergence{StateFieldConvergenceKind::NotApplicable, 0, 0.0, 0.0};
    m.uncertainty = StateFieldUncertainty{StateFieldUncertaintyKind::None, -1, 0, 0.0};
    // Computed last because it covers the fields set above; a later change to one of them would
    // leave the hash out of date.
    m.content_hash = state_field_metadata_content_hash(m);
    return m;
}

void publish_primitive_temperatures(ProcessStateFieldAdapter& adapter, std::int32_t primitive_count,
                                    std::vector<float> temperatures, std::uint64_t state_revision) {
    // Kelvin: a negative or non-finite value would flow into every emission.
    backend::require_all_in_range("temperatures", temperatures.data(), temperatures.size(), 0.0,
                                  backend::kNoUpperBound);
    // The record takes its size from primitive_count, not from the array, so the adapter refuses
    // an array of another length, such as 4 temperatures for 5 primitives.
    adapter.publish(ProcessStateFieldSlot::Temperature, primitive_temperature_metadata(state_revision, primitive_count),
                    std::move(temperatures));
}

}  // namespace tarn
