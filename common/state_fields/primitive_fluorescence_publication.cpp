/*
 * Builds the metadata of per-primitive fluorescence fields and publishes them to the process state
 * field adapter. There are two ways in: the full publication fills five slots and ties each field
 * to the APAR values and matrix set it came from, while the preassembled one fills only the two
 * face spectra and records no upstream. Both take their common values from
 * fluorescence_field_metadata, hash the finished metadata, and work on a staged copy that replaces
 * the adapter at the end. The remaining functions collect host arrays into a publication and check
 * the size of ready-made spectra.
 */
#include "common/state_fields/primitive_fluorescence_publication.h"

#include <stdexcept>
#include <utility>

namespace tarn {
namespace {

// The values every fluorescence field shares, without upstream entries and
// not yet hashed.
StateFieldMetadata fluorescence_field_metadata(std::uint64_t state_revision, std::int32_t primitive_count,
                                               FieldValueType value_type, FieldQuantity quantity,
                                               std::int32_t band_count, StateFieldLayout layout) {
    // Callers must add any upstream entries and then set content_hash themselves, in that order.
    StateFieldMetadata m{};
    m.producer = StateFieldProducer::Fluorescence;
    m.producer_revision = 1;
    m.state_revision = state_revision;
    m.value_type = value_type;
    m.quantity = quantity;
    m.domain = StateFieldDomain::Primitive;
    m.layout = layout;
    m.element_count = primitive_count;
    m.band_count = band_count;
    m.provenance_schema = kStateFieldProvenanceSchema;
    m.semantic_quantity = static_cast<std::uint8_t>(quantity);
    m.semantic_id = static_cast<std::uint64_t>(quantity);
    // The unit, like the normalization below, is looked up from semantic_quantity, which therefore
    // has to be set first.
    m.unit = state_field_unit_for(m.semantic_quantity);
    m.topology = StateFieldTopology::PrimitiveMesh;
    m.normalization = state_field_normalization_for(m.semantic_quantity);
    m.axes[0] = {StateFieldAxisKind::Primitive, primitive_count, 0};
    m.axis_count = 1;
    // A scalar field keeps the primitive axis alone; only a spectral one gets a second axis for
    // its bands.
    if (value_type == FieldValueType::Spectral) {
        m.axes[1] = {StateFieldAxisKind::Band, band_count, 0};
        m.axis_count = 2;
    }
    // The counts are widened before multiplying, since 3,000,000 primitives with 1,000 bands
    // already exceed 32 bits. Testing the signs first keeps a negative count from wrapping to a
    // huge unsigned value; such input gives 0.
    const std::uint64_t n = primitive_count > 0 && band_count > 0
                                ? static_cast<std::uint64_t>(primitive_count) * static_cast<std::uint64_t>(band_count)
                                : 0;
    m.validity = {StateFieldValidityKind::Complete, n, n, 0};
    m.convergence = {StateFieldConvergenceKind::NotApplicable, 0, 0.0, 0.0};
    m.uncertainty = {StateFieldUncertaintyKind::None, -1, 0, 0.0};
    return m;
}

}  // namespace

StateFieldMetadata make_primitive_state_field_metadata(std::uint64_t state_revision, std::int32_t primitive_count,
                                                       std::uint64_t upstream_hash_1, std::uint64_t upstream_hash_2,
                                                       FieldValueType value_type, FieldQuantity quantity,
                                                       std::int32_t band_count, StateFieldLayout layout) {
    // Zero stands for a missing identity, so both callers' values must be non-zero before they are
    // recorded as upstream.
    if (upstream_hash_1 == 0 || upstream_hash_2 == 0)
        throw std::logic_error("primitive fluorescence upstream identity is invalid");
    StateFieldMetadata m =
        fluorescence_field_metadata(state_revision, primitive_count, value_type, quantity, band_count, layout);
    m.upstream[0] = {upstream_hash_1, 1};
    m.upstream[1] = {upstream_hash_2, 2};
    m.upstream_count = 2;
    // The hash is computed from m, so it comes after the upstream entries; changing m afterwards
    // could leave it stale.
    m.content_hash = state_field_metadata_content_hash(m);
    return m;
}

void publish_primitive_fluorescence_state(ProcessStateFieldAdapter& adapter, PrimitiveFluorescenceStatePublication p,
                                          std::uint64_t state_revision) {
    // A default-constructed publication fails here, as its counts are 0 and its matrix_set_id is
    // -1. The array sizes are not compared with the counts at this point.
    if (p.primitive_count <= 0 || p.n_apar_bands <= 0 || p.n_sif_bands <= 0 || p.matrix_set_id < 0 ||
        state_revision == 0)
        throw std::invalid_argument("primitive fluorescence StateField publication is incomplete");

    // Published into a copy that replaces the adapter only when all five
    // slots were accepted.
    ProcessStateFieldAdapter staged(adapter);
    // Must be computed before p.apar is moved into its slot below; all five fields carry this same
    // hash as their first upstream identity.
    const std::uint64_t apar_hash = state_field_host_values_content_hash(p.apar);
    // Matrix set ids start at 0, but an upstream identity of 0 is refused, so id 0 is recorded as
    // 1. Widening before the addition keeps the largest 32-bit id from overflowing.
    const std::uint64_t matrix_set = static_cast<std::uint64_t>(p.matrix_set_id) + 1;
    // Reads only the counts in p and the two identities computed above, never the arrays. The
    // calls below can thus move an array out of p in the same argument list, whatever order the
    // arguments are evaluated in.
    auto metadata = [&](FieldValueType type, FieldQuantity quantity, std::int32_t bands, StateFieldLayout layout) {
        return make_primitive_state_field_metadata(state_revision, p.primitive_count, apar_hash, matrix_set, type,
                                                   quantity, bands, layout);
    };
    constexpr auto kSpectral = FieldValueType::Spectral;
    constexpr auto kBandMajor = StateFieldLayout::BandMajor;
    staged.publish(ProcessStateFieldSlot::Apar,
                   metadata(kSpectral, FieldQuantity::AbsorbedPar, p.n_apar_bands, kBandMajor), std::move(p.apar));
    staged.publish(ProcessStateFieldSlot::AbsorptionPartition,
                   metadata(kSpectral, FieldQuantity::AbsorptionPartition, p.n_apar_bands, kBandMajor),
                   std::move(p.absorption_partition));
    // The yield is one value per primitive, so it is published as a scalar field with a band count
    // of 1, not per APAR or SIF band.
    staged.publish(
        ProcessStateFieldSlot::FluorescenceYield,
        metadata(FieldValueType::Scalar, FieldQuantity::FluorescenceYield, 1, StateFieldLayout::ElementMajor),
        std::move(p.fluorescence_yield));
    // Both faces get equal metadata, since quantity, bands and upstream are the same; only the
    // slot tells them apart.
    staged.publish(ProcessStateFieldSlot::SifNormalFace,
                   metadata(kSpectral, FieldQuantity::FluorescenceSpectrum, p.n_sif_bands, kBandMajor),
                   std::move(p.normal_face));
    staged.publish(ProcessStateFieldSlot::SifReverseFace,
                   metadata(kSpectral, FieldQuantity::FluorescenceSpectrum, p.n_sif_bands, kBandMajor),
                   std::move(p.reverse_face));
    adapter = std::move(staged);
}

void publish_preassembled_primitive_fluorescence_sources(ProcessStateFieldAdapter& adapter,
                                                         std::int32_t primitive_count, std::int32_t band_count,
                                                         std::vector<float> normal_face,
                                                         std::vector<float> reverse_face,
                                                         std::uint64_t state_revision) {
    if (band_count <= 0 || state_revision == 0 || primitive_count <= 0)
        throw std::invalid_argument("preassembled fluorescence source publication is incomplete");
    // Ready-made spectra come without APAR values or a matrix set, so this skips
    // make_primitive_state_field_metadata, which would demand two non-zero upstream identities.
    StateFieldMetadata m =
        fluorescence_field_metadata(state_revision, primitive_count, FieldValueType::Spectral,
                                    FieldQuantity::FluorescenceSpectrum, band_count, StateFieldLayout::BandMajor);
    m.content_hash = state_field_metadata_content_hash(m);
    // Starting from a copy of the adapter carries its other slots over, and a throw from either
    // publish leaves the caller's adapter as it was.
    ProcessStateFieldAdapter staged(adapter);
    staged.publish(ProcessStateFieldSlot::SifNormalFace, m, std::move(normal_face));
    staged.publish(ProcessStateFieldSlot::SifReverseFace, m, std::move(reverse_face));
    adapter = std::move(staged);
}

PrimitiveFluorescenceStatePublication fluorescence_state_publication(
    std::int32_t primitive_count, const std::vector<float>& normal_face, const std::vector<float>& reverse_face,
    std::int32_t n_sif_bands, const std::vector<float>& apar, std::int32_t n_apar_bands,
    const std::vector<float>& absorption_partition, const std::vector<float>& fluorescence_yield,
    std::int32_t matrix_set_id) {
    PrimitiveFluorescenceStatePublication p;
    p.primitive_count = primitive_count;
    p.n_apar_bands = n_apar_bands;
    p.n_sif_bands = n_sif_bands;
    p.matrix_set_id = matrix_set_id;
    // The arrays are copied, so the caller keeps its own and the result can be moved into
    // publish_primitive_fluorescence_state, which consumes them. Nothing is validated here.
    p.apar = apar;
    p.absorption_partition = absorption_partition;
    p.fluorescence_yield = fluorescence_yield;
    p.normal_face = normal_face;
    p.reverse_face = reverse_face;
    return p;
}

namespace {

// The values a spectrum of `bands` over every primitive holds; std::invalid_argument
// for a band count below 1.
std::uint64_t sif_spectrum_values(std::int32_t bands, std::int32_t primitive_count, const std::string& backend) {
    // Tested before the cast, because a negative band count would wrap to a huge unsigned value.
    // For valid input, 3 bands over 200 primitives make 600 values, and zero primitives make 0,
    // which an empty array satisfies.
    if (bands <= 0) throw std::invalid_argument(backend + " SIF band count must be positive");
    return static_cast<std::uint64_t>(primitive_count) * static_cast<std::uint64_t>(bands);
}

}  // namespace

void check_sided_sif_spectra(const std::vector<float>& normal_face, const std::vector<float>& reverse_face,
                             std::int32_t bands, std::int32_t primitive_count, const std::string& backend) {
    // Computed first, so a bad band count is reported ahead of any size mismatch.
    const std::uint64_t expected = sif_spectrum_values(bands, primitive_count, backend);
    if (normal_face.size() != expected || reverse_face.size() != expected)
        throw std::invalid_argument(backend + " sided primitive SIF spectra must each equal bands * n_primitives()");
}

void check_sif_spectra(const std::vector<float>& spectra, std::int32_t bands, std::int32_t primitive_count,
                       const std::string& backend) {
    // The single array is held to the size of one face, not two, because the same values serve
    // both.
    if (spectra.size() != sif_spectrum_values(bands, primitive_count, backend))
        throw std::invalid_argument(backend + " sided primitive SIF spectra must each equal bands * n_primitives()" +
                                    kOneArrayForBothFaces);
}

}  // namespace tarn
