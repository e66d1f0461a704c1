/*
 * Rejects state field metadata whose parts contradict one another, by throwing
 * std::invalid_argument with a message for the failed rule. validate_state_field_record checks
 * identity, dimensions, dependencies and residency, then hands over to
 * validate_state_field_provenance, which goes through units, axes, validity, convergence,
 * uncertainty and upstream entries and ends with the content hash. Positive counts are demanded by
 * the record check alone, so the provenance check called by itself does not establish them.
 * Nothing is modified, and the first failed rule ends the run.
 */
#include <cmath>
#include <stdexcept>

#include "common/state_fields/state_field_metadata.h"

namespace tarn {
namespace {

void require(bool ok, const char* message) {
    if (!ok) throw std::invalid_argument(message);
}

// NaN and both infinities fail; -0.0 passes because it compares equal to zero.
bool finite_non_negative(double v) { return std::isfinite(v) && v >= 0.0; }

bool axis_is(const StateFieldAxis& axis, StateFieldAxisKind kind, std::int64_t extent) {
    return axis.kind == kind && axis.extent == extent;
}

// Ties the axis list to the domain and value type, order included. A Spectral primitive field of
// 100 elements and 4 bands needs exactly two axes, Primitive 100 then Band 4; a field of another
// value type needs the first one only.
void check_axes(const StateFieldMetadata& m) {
    const bool banded = m.value_type == FieldValueType::Spectral;
    if (m.domain == StateFieldDomain::Primitive) {
        require(m.topology == StateFieldTopology::PrimitiveMesh, "StateField domain/topology combination is invalid");
        const bool ok = m.axis_count == (banded ? 2 : 1) &&
                        axis_is(m.axes[0], StateFieldAxisKind::Primitive, m.element_count) &&
                        (!banded || axis_is(m.axes[1], StateFieldAxisKind::Band, m.band_count));
        require(ok, "StateField axes do not match dimensions");
    } else if (m.domain == StateFieldDomain::Turbid) {
        // Topology is part of this test, so a turbid field on the wrong topology fails with the
        // axes message. The sample and branch axes must also carry a non-zero identity, which is
        // not asked of the band axis.
        const bool ok = m.topology == StateFieldTopology::TurbidSamples && m.axis_count == (banded ? 3 : 2) &&
                        axis_is(m.axes[0], StateFieldAxisKind::Sample, m.element_count) && m.axes[0].identity != 0 &&
                        axis_is(m.axes[1], StateFieldAxisKind::ConditionalBranch, 1) && m.axes[1].identity != 0 &&
                        (!banded || axis_is(m.axes[2], StateFieldAxisKind::Band, m.band_count));
        require(ok, "Turbid StateField axes do not match dimensions");
    } else {
        // A further domain is refused until it gets its own branch here.
        require(false, "StateField domain/topology combination is invalid");
    }
}

// Holds the counts to the dimensions and to the kind. With 10 elements and 3 bands value_count
// must be 30; Complete then needs 30 valid values, Masked 1 to 29 and a mask id, Empty 0.
bool validity_ok(const StateFieldMetadata& m) {
    const StateFieldValidity& v = m.validity;
    // In 64 bits, so the product of two int32 counts cannot wrap.
    const std::int64_t n = static_cast<std::int64_t>(m.element_count) * m.band_count;
    // The sign test has to precede the unsigned cast below, which would turn a negative product
    // into a huge count.
    if (static_cast<std::uint8_t>(v.kind) == 0 || n < 0) return false;
    const auto count = static_cast<std::uint64_t>(n);
    if (v.value_count != count || v.valid_count > count) return false;
    switch (v.kind) {
        case StateFieldValidityKind::Complete: return v.valid_count == count && v.mask_id == 0;
        case StateFieldValidityKind::Masked: return v.valid_count > 0 && v.valid_count < count && v.mask_id != 0;
        case StateFieldValidityKind::Empty: return v.valid_count == 0 && v.mask_id == 0;
        // A non-zero kind without a case is held only to the count checks above.
        default: return true;
    }
}

// Checks that the numbers support the claimed outcome. A residual of 0.001 against a tolerance of
// 0.01 after 12 iterations must be called Converged, and a residual equal to the tolerance still
// counts as converged.
bool convergence_ok(const StateFieldConvergence& c) {
    // Ruling out NaN first matters: the comparisons below would be false for it whichever way they
    // point.
    if (static_cast<std::uint8_t>(c.kind) == 0 || !finite_non_negative(c.residual) ||
        !finite_non_negative(c.tolerance) || c.iterations < 0)
        return false;
    switch (c.kind) {
        case StateFieldConvergenceKind::NotApplicable:
        case StateFieldConvergenceKind::Derived: return c.iterations == 0 && c.residual == 0.0 && c.tolerance == 0.0;
        case StateFieldConvergenceKind::Converged:
            return c.iterations > 0 && c.tolerance > 0.0 && c.residual <= c.tolerance;
        case StateFieldConvergenceKind::NotConverged:
            return c.iterations > 0 && c.tolerance > 0.0 && c.residual > c.tolerance;
        default: return true;
    }
}

// None must leave the other members at their neutral values, with -1 for the resource. Other kinds
// must name a source; their bound may be zero and their resource is not checked.
bool uncertainty_ok(const StateFieldUncertainty& u) {
    if (static_cast<std::uint8_t>(u.kind) == 0 || !finite_non_negative(u.bound)) return false;
    if (u.kind == StateFieldUncertaintyKind::None) return u.resource == -1 && u.source_id == 0 && u.bound == 0.0;
    return u.source_id != 0;
}

void check_upstream(const StateFieldMetadata& m) {
    // Must come before the loops, which index upstream by this count.
    require(m.upstream_count >= 0 && m.upstream_count <= kStateFieldMaxUpstream,
            "StateField upstream count is invalid");
    for (int k = 0; k < m.upstream_count; ++k) {
        require(m.upstream[k].hash != 0, "StateField upstream hash is zero");
        for (int j = 0; j < k; ++j) {
            // Identity is the pair of hash and role, so one hash may appear twice under different
            // roles.
            require(m.upstream[j].hash != m.upstream[k].hash || m.upstream[j].role != m.upstream[k].role,
                    "StateField upstream identity is duplicated");
        }
    }
}

}  // namespace

// A quantity without a case maps to None, and validation then accepts it only with unit None. Add
// a new quantity here and in state_field_normalization_for together, since both results are
// compared with the record.
StateFieldUnit state_field_unit_for(std::uint8_t semantic_quantity) {
    switch (semantic_quantity) {
        case kSemanticPrimitiveTemperature: return StateFieldUnit::Temperature;
        case kSemanticAbsorptionPartition:
        case kSemanticFluorescenceYield: return StateFieldUnit::Ratio;
        case kSemanticSifSpectrum: return StateFieldUnit::SifRadiance;
        case kSemanticApar: return StateFieldUnit::EnergyFlux;
        default: return StateFieldUnit::None;
    }
}

StateFieldNormalization state_field_normalization_for(std::uint8_t semantic_quantity) {
    switch (semantic_quantity) {
        case kSemanticPrimitiveTemperature: return StateFieldNormalization::Absolute;
        case kSemanticAbsorptionPartition:
        case kSemanticFluorescenceYield: return StateFieldNormalization::Ratio;
        case kSemanticSifSpectrum: return StateFieldNormalization::Spectral;
        case kSemanticApar: return StateFieldNormalization::PerBand;
        default: return StateFieldNormalization::None;
    }
}

void validate_state_field_provenance(const StateFieldMetadata& m) {
    require(m.provenance_schema == kStateFieldProvenanceSchema, "StateField provenance schema is invalid");

    bool units_ok = m.semantic_quantity != 0 && m.semantic_id != 0;
    // This quantity has no fixed unit in the tables above, so it may state its own pair as long as
    // neither is None.
    if (m.semantic_quantity == kSemanticTurbidStateField) {
        units_ok = units_ok && m.unit != StateFieldUnit::None && m.normalization != StateFieldNormalization::None;
    } else {
        units_ok = units_ok && m.unit == state_field_unit_for(m.semantic_quantity) &&
                   m.normalization == state_field_normalization_for(m.semantic_quantity);
    }
    require(units_ok, "StateField unit or normalization does not match quantity");

    check_axes(m);
    require(validity_ok(m), "StateField validity metadata is invalid");
    require(convergence_ok(m.convergence), "StateField convergence metadata is invalid");
    require(uncertainty_ok(m.uncertainty), "StateField uncertainty metadata is invalid");
    check_upstream(m);
    // Recomputed from the record as it stands, so a producer has to store the hash after filling
    // in whatever it covers. Zero is refused even if the recomputation gives zero.
    require(m.content_hash != 0 && m.content_hash == state_field_metadata_content_hash(m),
            "StateField content hash is stale");
}

void validate_state_field_record(const StateFieldMetadata& m) {
    require(m.producer != StateFieldProducer::Unknown, "StateField producer is unknown");
    require(m.producer_revision != 0 && m.state_revision != 0,
            "StateField producer and state revisions must be non-zero");
    require(static_cast<std::int32_t>(m.quantity) != 0 && m.element_count > 0 && m.band_count > 0,
            "StateField quantity and dimensions must be defined");
    require(m.value_type != FieldValueType::Scalar || m.band_count == 1,
            "scalar StateField must contain exactly one band");
    // Bit d of the mask marks dependency d as active: a mask of 5 requires non-zero revisions 0
    // and 2. Revisions of inactive dependencies are not looked at.
    for (int d = 0; d < kStateFieldDependencyCount; ++d) {
        require(((m.dependency_mask >> d) & 1u) == 0 || m.dependency_revisions[d] != 0,
                "active StateField dependency revision must be non-zero");
    }
    // Backend, id and revision go together: a native record needs all three and a host record
    // none, so a partly filled identity fails either way.
    const bool any_residency =
        m.native_backend != StateFieldBackend::None || m.native_residency_id != 0 || m.native_residency_revision != 0;
    const bool full_residency =
        m.native_backend != StateFieldBackend::None && m.native_residency_id != 0 && m.native_residency_revision != 0;
    require(!m.native_resident || full_residency, "native StateField residency identity is incomplete");
    require(m.native_resident || !any_residency, "host StateField cannot advertise native residency");
    validate_state_field_provenance(m);
}

}  // namespace tarn
