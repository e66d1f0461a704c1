/*
 * Checks which metadata records validate_state_field_provenance accepts and which exact message it
 * gives for the rest. A table row holds a small edit and the expected message; run() builds a
 * fresh valid record, applies the edit and hands it to outcome(), which renews the content hash
 * before error_of() turns an exception into text. Messages are compared whole, so rows that break
 * two rules also pin the order of the checks. The last test calls error_of() directly, since a
 * renewed hash would hide what it looks for.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/state_fields/state_field_metadata.h"

namespace {

using namespace tarn;

struct Case {
    const char* name;
    std::function<void(StateFieldMetadata&)> change;
    std::string error;  // empty: accepted
};

// A valid primitive record: 4 primitives x 2 bands.
StateFieldMetadata primitive_record() {
    StateFieldMetadata m{};
    m.producer = StateFieldProducer::Fluorescence;
    m.producer_revision = 1;
    m.state_revision = 1;
    m.value_type = FieldValueType::Spectral;
    m.quantity = FieldQuantity::AbsorbedPar;
    m.element_count = 4;
    m.band_count = 2;
    m.provenance_schema = 1;
    m.semantic_quantity = kSemanticApar;
    m.semantic_id = kSemanticApar;
    m.unit = StateFieldUnit::EnergyFlux;
    m.topology = StateFieldTopology::PrimitiveMesh;
    m.normalization = StateFieldNormalization::PerBand;
    m.axis_count = 2;
    // Axis entries are kind, extent and identity. The extents repeat element_count and band_count,
    // and 4 x 2 = 8 is the value count in the validity line, so changing one of these means
    // changing the others.
    m.axes[0] = {StateFieldAxisKind::Primitive, 4, 0};
    m.axes[1] = {StateFieldAxisKind::Band, 2, 0};
    m.validity = {StateFieldValidityKind::Complete, 8, 8, 0};
    m.convergence = {StateFieldConvergenceKind::NotApplicable, 0, 0.0, 0.0};
    m.uncertainty = {StateFieldUncertaintyKind::None, -1, 0, 0.0};
    // Hashed last: changing a hashed field after this point leaves the record stale, as the last
    // test shows with state_revision.
    m.content_hash = state_field_metadata_content_hash(m);
    return m;
}

// A valid turbid record: 5 samples x 3 bands of one branch.
StateFieldMetadata turbid_record() {
    // The hash copied from the primitive record is not renewed here, so a turbid record validates
    // only after outcome() has rehashed it.
    StateFieldMetadata m = primitive_record();
    m.quantity = FieldQuantity::TurbidState;
    m.domain = StateFieldDomain::Turbid;
    m.topology = StateFieldTopology::TurbidSamples;
    m.element_count = 5;
    m.band_count = 3;
    m.semantic_quantity = kSemanticTurbidStateField;
    m.semantic_id = 0x8DBBE194EFFE3527ull;
    m.unit = StateFieldUnit::PhotonFlux;
    m.normalization = StateFieldNormalization::PerLeafArea;
    m.axis_count = 3;
    m.axes[0] = {StateFieldAxisKind::Sample, 5, 0x1234};
    m.axes[1] = {StateFieldAxisKind::ConditionalBranch, 1, 0x77};
    m.axes[2] = {StateFieldAxisKind::Band, 3, 0};
    m.validity = {StateFieldValidityKind::Complete, 15, 15, 0};
    return m;
}

std::string error_of(const StateFieldMetadata& m) {
    try {
        // Only std::invalid_argument becomes text. Another exception type escapes to the test
        // framework and fails the test, so a changed exception class is noticed too.
        validate_state_field_provenance(m);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

// Rehashed after the change, so that only the rule under test can fail.
std::string outcome(StateFieldMetadata m) {
    m.content_hash = state_field_metadata_content_hash(m);
    return error_of(m);
}

// make() is called once per row, so an edit cannot leak into the next row, and EXPECT_EQ lets the
// remaining rows run after a mismatch.
void run(const std::vector<Case>& cases, StateFieldMetadata (*make)() = primitive_record) {
    for (const Case& c : cases) {
        StateFieldMetadata m = make();
        c.change(m);
        EXPECT_EQ(outcome(m), c.error) << c.name;
    }
}

const std::string kUnits = "StateField unit or normalization does not match quantity";
const std::string kAxes = "StateField axes do not match dimensions";
const std::string kTurbidAxes = "Turbid StateField axes do not match dimensions";
const std::string kTopology = "StateField domain/topology combination is invalid";
const std::string kValidity = "StateField validity metadata is invalid";
const std::string kConvergence = "StateField convergence metadata is invalid";
const std::string kUncertainty = "StateField uncertainty metadata is invalid";

TEST(StateFieldProvenance, SchemaAndUnits) {
    run({
        {"valid primitive record", [](auto&) {}, ""},
        {"schema 0", [](auto& m) { m.provenance_schema = 0; }, "StateField provenance schema is invalid"},
        {"schema 2 wins over bad units",
         [](auto& m) {
             // Both values are wrong on purpose: getting the schema message shows that the schema
             // is tested before the units.
             m.provenance_schema = 2;
             m.unit = StateFieldUnit::None;
         },
         "StateField provenance schema is invalid"},
        {"semantic quantity 0", [](auto& m) { m.semantic_quantity = 0; }, kUnits},
        {"semantic id 0", [](auto& m) { m.semantic_id = 0; }, kUnits},
        {"temperature with ratio normalization",
         [](auto& m) {
             m.semantic_quantity = kSemanticPrimitiveTemperature;
             m.unit = StateFieldUnit::Temperature;
             m.normalization = StateFieldNormalization::Ratio;
         },
         kUnits},
        {"SIF spectrum codes",
         [](auto& m) {
             // quantity and semantic_id keep their absorbed PAR values, yet the record is
             // accepted: for a primitive record the codes are judged against semantic_quantity.
             m.semantic_quantity = kSemanticSifSpectrum;
             m.unit = StateFieldUnit::SifRadiance;
             m.normalization = StateFieldNormalization::Spectral;
         },
         ""},
        {"unknown semantic quantity needs zero codes",
         [](auto& m) {
             // With no known codes to compare against, both must be None. The next row keeps
             // EnergyFlux and PerBand from the base record and is refused.
             m.semantic_quantity = 3;
             m.unit = StateFieldUnit::None;
             m.normalization = StateFieldNormalization::None;
         },
         ""},
        {"unknown semantic quantity with a unit", [](auto& m) { m.semantic_quantity = 3; }, kUnits},
    });
    run({{"turbid field with zero unit", [](auto& m) { m.unit = StateFieldUnit::None; }, kUnits},
         {"turbid field with any non-zero codes",
          [](auto& m) {
              m.unit = StateFieldUnit::MoleFraction;
              m.normalization = StateFieldNormalization::Absolute;
          },
          ""}},
        turbid_record);
}

// A primitive record with the wrong topology gets the domain/topology message, while a turbid one
// gets the turbid axes message: the turbid rules test topology together with the axes.
TEST(StateFieldProvenance, DomainTopologyAndAxes) {
    run({
        {"primitive on turbid topology", [](auto& m) { m.topology = StateFieldTopology::TurbidSamples; }, kTopology},
        {"unknown domain", [](auto& m) { m.domain = static_cast<StateFieldDomain>(2); }, kTopology},
        {"one axis for a banded field", [](auto& m) { m.axis_count = 1; }, kAxes},
        {"negative axis count", [](auto& m) { m.axis_count = -1; }, kAxes},
        {"primitive extent", [](auto& m) { m.axes[0].extent = 5; }, kAxes},
        {"band axis kind", [](auto& m) { m.axes[1].kind = StateFieldAxisKind::Sample; }, kAxes},
        {"band extent", [](auto& m) { m.axes[1].extent = 1; }, kAxes},
        {"identities are not checked", [](auto& m) { m.axes[0].identity = 9; }, ""},
        // One axis is checked and n = 2 E; the registry refuses it later.
        {"scalar with two bands",
         [](auto& m) {
             // band_count stays 2, so the 8 declared values still equal 4 x 2 and the validity
             // check passes as well.
             m.value_type = FieldValueType::Scalar;
             m.axis_count = 1;
         },
         ""},
    });
    run(
        {
            {"valid turbid record", [](auto&) {}, ""},
            {"turbid on primitive topology", [](auto& m) { m.topology = StateFieldTopology::PrimitiveMesh; },
             kTurbidAxes},
            {"two axes for a banded field", [](auto& m) { m.axis_count = 2; }, kTurbidAxes},
            {"sample identity zero", [](auto& m) { m.axes[0].identity = 0; }, kTurbidAxes},
            {"sample extent", [](auto& m) { m.axes[0].extent = 4; }, kTurbidAxes},
            {"branch extent 2", [](auto& m) { m.axes[1].extent = 2; }, kTurbidAxes},
            {"branch identity zero", [](auto& m) { m.axes[1].identity = 0; }, kTurbidAxes},
            {"band extent", [](auto& m) { m.axes[2].extent = 2; }, kTurbidAxes},
            {"scalar with two axes",
             [](auto& m) {
                 // A scalar turbid field keeps the sample and branch axes and drops the band axis.
                 // Validity must shrink with it, from 15 to 5 x 1 = 5. axes[2] still says 3 bands
                 // but lies beyond axis_count.
                 m.value_type = FieldValueType::Scalar;
                 m.band_count = 1;
                 m.axis_count = 2;
                 m.validity = {StateFieldValidityKind::Complete, 5, 5, 0};
             },
             ""},
        },
        turbid_record);
}

TEST(StateFieldProvenance, Validity) {
    using K = StateFieldValidityKind;
    // Validity entries are kind, valid count, value count and mask id. The base record has n = 4 x
    // 2 = 8, so 7 of 7 is complete in itself but still refused.
    run({
        {"kind 0", [](auto& m) { m.validity.kind = K{}; }, kValidity},
        {"value count differs from n",
         [](auto& m) {
             m.validity = {K::Complete, 7, 7, 0};
         },
         kValidity},
        {"complete with a mask", [](auto& m) { m.validity.mask_id = 1; }, kValidity},
        {"complete not all valid",
         [](auto& m) {
             m.validity = {K::Complete, 7, 8, 0};
         },
         kValidity},
        {"masked",
         [](auto& m) {
             // Masked needs 0 < valid < total and a non-zero mask id, here 5 of 8 under mask 3.
             // The three rows below break one of these conditions at a time.
             m.validity = {K::Masked, 5, 8, 3};
         },
         ""},
        {"masked all valid",
         [](auto& m) {
             m.validity = {K::Masked, 8, 8, 3};
         },
         kValidity},
        {"masked none valid",
         [](auto& m) {
             m.validity = {K::Masked, 0, 8, 3};
         },
         kValidity},
        {"masked without mask",
         [](auto& m) {
             m.validity = {K::Masked, 5, 8, 0};
         },
         kValidity},
        {"empty",
         [](auto& m) {
             m.validity = {K::Empty, 0, 8, 0};
         },
         ""},
        {"empty with a mask",
         [](auto& m) {
             m.validity = {K::Empty, 0, 8, 3};
         },
         kValidity},
        {"kind 7 within n",
         [](auto& m) {
             // A kind without rules of its own passes even with mask 99, as long as the counts fit
             // n. The next row claims 9 valid of 8 and fails, so that limit holds here too.
             m.validity = {static_cast<K>(7), 8, 8, 99};
         },
         ""},
        {"kind 7 beyond n",
         [](auto& m) {
             m.validity = {static_cast<K>(7), 9, 8, 0};
         },
         kValidity},
        {"negative element count",
         [](auto& m) {
             // The extent follows the element count so that the axis comparison still holds. n
             // becomes -4 x 2 = -8, and the validity check is the one that refuses.
             m.element_count = -4;
             m.axes[0].extent = -4;
         },
         kValidity},
    });
}

TEST(StateFieldProvenance, Convergence) {
    using K = StateFieldConvergenceKind;
    // Convergence entries are kind, iterations, residual and tolerance. Rows with kind 9 use a
    // value without rules of its own, so their refusals come from the general checks. NaN needs a
    // finiteness test there, because an ordered comparison such as residual < 0 is false for it.
    constexpr double inf = std::numeric_limits<double>::infinity();
    run({
        {"kind 0",
         [](auto& m) {
             m.convergence = {K{}, 0, 0.0, 0.0};
         },
         kConvergence},
        {"not applicable with iterations",
         [](auto& m) {
             m.convergence = {K::NotApplicable, 1, 0.0, 0.0};
         },
         kConvergence},
        {"derived",
         [](auto& m) {
             m.convergence = {K::Derived, 0, 0.0, 0.0};
         },
         ""},
        {"derived with tolerance",
         [](auto& m) {
             m.convergence = {K::Derived, 0, 0.0, 0.1};
         },
         kConvergence},
        {"converged at the tolerance",
         [](auto& m) {
             // Equality counts as converged: 0.1 against 0.1 passes, 0.2 fails. The not-converged
             // rows need a residual strictly above the tolerance, so a given pair fits one of the
             // two kinds, not both.
             m.convergence = {K::Converged, 3, 0.1, 0.1};
         },
         ""},
        {"converged above the tolerance",
         [](auto& m) {
             m.convergence = {K::Converged, 3, 0.2, 0.1};
         },
         kConvergence},
        {"converged without iterations",
         [](auto& m) {
             m.convergence = {K::Converged, 0, 0.0, 0.1};
         },
         kConvergence},
        {"not converged at the tolerance",
         [](auto& m) {
             m.convergence = {K::NotConverged, 3, 0.1, 0.1};
         },
         kConvergence},
        {"not converged above",
         [](auto& m) {
             m.convergence = {K::NotConverged, 3, 0.2, 0.1};
         },
         ""},
        {"negative residual",
         [](auto& m) {
             m.convergence = {static_cast<K>(9), 0, -1.0, 0.0};
         },
         kConvergence},
        {"infinite tolerance",
         [](auto& m) {
             m.convergence = {static_cast<K>(9), 0, 0.0, inf};
         },
         kConvergence},
        {"NaN residual",
         [](auto& m) {
             m.convergence = {static_cast<K>(9), 0, std::nan(""), 0.0};
         },
         kConvergence},
        {"negative iterations",
         [](auto& m) {
             m.convergence = {static_cast<K>(9), -1, 0.0, 0.0};
         },
         kConvergence},
        {"kind 9 otherwise free",
         [](auto& m) {
             // A residual of 5 over a tolerance of 0 passes, because comparing the two belongs to
             // the converged and not-converged kinds.
             m.convergence = {static_cast<K>(9), 4, 5.0, 0.0};
         },
         ""},
    });
}

TEST(StateFieldProvenance, Uncertainty) {
    using K = StateFieldUncertaintyKind;
    // Uncertainty entries are kind, resource, source and bound. None requires -1, 0 and 0.0;
    // resource 0 already counts as a resource, so a record with zeros in all three is not a valid
    // None.
    run({
        {"kind 0",
         [](auto& m) {
             m.uncertainty = {K{}, -1, 0, 0.0};
         },
         kUncertainty},
        {"none with a resource",
         [](auto& m) {
             m.uncertainty = {K::None, 0, 0, 0.0};
         },
         kUncertainty},
        {"none with a source",
         [](auto& m) {
             m.uncertainty = {K::None, -1, 5, 0.0};
         },
         kUncertainty},
        {"none with a bound",
         [](auto& m) {
             m.uncertainty = {K::None, -1, 0, 0.5};
         },
         kUncertainty},
        {"declared",
         [](auto& m) {
             // Resource 12345 is accepted although this test sets up no such resource: the
             // validator does not look it up.
             m.uncertainty = {static_cast<K>(2), 12345, 5, 0.5};
         },
         ""},
        {"declared without source",
         [](auto& m) {
             m.uncertainty = {static_cast<K>(2), -1, 0, 0.5};
         },
         kUncertainty},
        {"negative bound",
         [](auto& m) {
             m.uncertainty = {static_cast<K>(2), -1, 5, -0.5};
         },
         kUncertainty},
        {"NaN bound",
         [](auto& m) {
             m.uncertainty = {static_cast<K>(2), -1, 5, std::nan("")};
         },
         kUncertainty},
    });
}

TEST(StateFieldProvenance, Upstream) {
    const std::string count = "StateField upstream count is invalid";
    const std::string zero = "StateField upstream hash is zero";
    const std::string dup = "StateField upstream identity is duplicated";
    // Turns a list of {hash, role} pairs into a row's edit. The returned lambda captures the list
    // by value because it runs after the argument is gone. The count is the full list size, but
    // copying stops at 8, the largest count accepted below.
    auto upstream = [](std::vector<StateFieldUpstream> entries) {
        return [entries](StateFieldMetadata& m) {
            m.upstream_count = static_cast<std::int32_t>(entries.size());
            for (std::size_t i = 0; i < entries.size() && i < 8; ++i) m.upstream[i] = entries[i];
        };
    };
    // A duplicate needs equal hash and role. The mixed rows pin one pass in entry order: with
    // hashes 7, 0, 7 the zero at index 1 is met before the repeat at index 2, with 7, 7, 0 the
    // repeat comes first. Testing all hashes for zero beforehand would change the second message.
    run({
        {"same hash, different roles", upstream({{7, 1}, {7, 2}}), ""},
        {"same hash and role", upstream({{7, 1}, {7, 1}}), dup},
        {"zero hash with any role", upstream({{0, 3}}), zero},
        {"zero test before the duplicate test", upstream({{7, 1}, {0, 1}, {7, 1}}), zero},
        {"duplicate found before a later zero", upstream({{7, 1}, {7, 1}, {0, 1}}), dup},
        {"eight entries", upstream({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}), ""},
        {"nine entries", [](auto& m) { m.upstream_count = 9; }, count},
        {"negative count", [](auto& m) { m.upstream_count = -1; }, count},
        {"unused entries are ignored",
         [](auto& m) {
             m.upstream[0] = {0, 0};
         },
         ""},
    });
}

TEST(StateFieldProvenance, ContentHashMustBeCurrent) {
    const std::string stale = "StateField content hash is stale";
    StateFieldMetadata m = primitive_record();
    // The one place where the hash made by primitive_record() is used as it stands, which shows
    // that the builder leaves it current.
    EXPECT_EQ(error_of(m), "");
    m.state_revision = 2;  // changed after hashing
    EXPECT_EQ(error_of(m), stale);
    m = primitive_record();
    m.content_hash = 0;
    EXPECT_EQ(error_of(m), stale);
}

}  // namespace
