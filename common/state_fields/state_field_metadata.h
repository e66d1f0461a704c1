#pragma once
// What the values of a published state field mean, how they are laid out,
// where they live and what they were derived from, with the content hashes
// that give metadata records and value arrays their identities.
//
// Field order and widths enter the content hash, so they are fixed.

#include <cstdint>
#include <vector>

#include "common/materials/field_records.h"

namespace tarn {

enum class StateFieldProducer : std::uint8_t {
    Unknown = 0,
    Radiation = 1,
    EnergyBalance = 2,
    Physiology = 3,
    Fluorescence = 4,
};

enum class StateFieldDomain : std::int32_t {
    Primitive = 0,
    Turbid = 1,
};

// For E elements and B bands from offset O: element-major puts (e, b) at
// O + b + B e, band-major at O + e + E b.
enum class StateFieldLayout : std::int32_t {
    ElementMajor = 0,
    BandMajor = 1,
};

enum class StateFieldBackend : std::uint8_t {
    None = 0,
    OptiX = 1,
    Vulkan = 2,
    Cpu = 3,
};

enum class StateFieldTopology : std::uint8_t {
    PrimitiveMesh = 1,
    TurbidSamples = 2,
};

enum class StateFieldUnit : std::uint8_t {
    None = 0,
    Ratio = 1,
    Temperature = 2,
    EnergyFlux = 3,
    SifRadiance = 5,
    PhotonFlux = 6,
    Assimilation = 7,
    Conductance = 8,
    MoleFraction = 9,
};

enum class StateFieldNormalization : std::uint8_t {
    None = 0,
    Absolute = 1,
    Ratio = 2,
    PerBand = 3,
    Spectral = 4,
    PerLeafArea = 5,
};

enum class StateFieldAxisKind : std::uint8_t {
    Primitive = 1,
    Band = 2,
    Sample = 3,
    ConditionalBranch = 4,
};

// Kind 0 is invalid for validity, convergence and uncertainty alike.
enum class StateFieldValidityKind : std::uint8_t {
    Complete = 1,
    Masked = 2,
    Empty = 3,
};
enum class StateFieldConvergenceKind : std::uint8_t {
    NotApplicable = 1,
    Converged = 2,
    NotConverged = 3,
    Derived = 4,
};
enum class StateFieldUncertaintyKind : std::uint8_t {
    None = 1,  // any other non-zero kind declares an uncertainty
};

// Semantic quantities written by the publishers.
inline constexpr std::uint8_t kSemanticPrimitiveTemperature = 5;
inline constexpr std::uint8_t kSemanticAbsorptionPartition = 6;
inline constexpr std::uint8_t kSemanticFluorescenceYield = 7;
inline constexpr std::uint8_t kSemanticSifSpectrum = 8;
inline constexpr std::uint8_t kSemanticApar = 9;
inline constexpr std::uint8_t kSemanticTurbidStateField = 10;

// Slots of StateFieldMetadata::dependency_revisions; bit i of the dependency
// mask marks slot i active.
enum class StateFieldDependency : std::uint32_t {
    Geometry = 0,
    Property = 1,
    Illumination = 2,
    Microclimate = 3,
    Sampling = 4,
    UpstreamState = 5,
    Domain = 6,
    Transport = 7,
    Workflow = 8,
};
inline constexpr int kStateFieldDependencyCount = 9;
inline constexpr int kStateFieldMaxAxes = 4;
inline constexpr int kStateFieldMaxUpstream = 8;
inline constexpr std::uint32_t kStateFieldProvenanceSchema = 1;

struct StateFieldAxis {
    StateFieldAxisKind kind{};
    std::int32_t extent = 0;
    std::uint64_t identity = 0;
};

struct StateFieldValidity {
    StateFieldValidityKind kind{};
    std::uint64_t valid_count = 0;
    std::uint64_t value_count = 0;
    std::uint64_t mask_id = 0;
};

struct StateFieldConvergence {
    StateFieldConvergenceKind kind{};
    std::int32_t iterations = 0;
    double residual = 0.0;
    double tolerance = 0.0;
};

struct StateFieldUncertainty {
    StateFieldUncertaintyKind kind{};
    std::int32_t resource = 0;  // -1 for none
    std::uint64_t source_id = 0;
    double bound = 0.0;
};

struct StateFieldUpstream {
    std::uint64_t hash = 0;
    std::uint32_t role = 0;
};

// Value-initialised, every field is zero, which is how a record built for
// publication starts.
struct StateFieldMetadata {
    StateFieldProducer producer{};
    std::uint64_t producer_revision = 0;
    std::uint64_t state_revision = 0;
    FieldValueType value_type{};
    FieldQuantity quantity{};  // 0: undefined
    StateFieldDomain domain{};
    StateFieldLayout layout{};
    std::int32_t element_count = 0;
    std::int32_t band_count = 0;
    std::uint64_t dependency_mask = 0;  // bits 9 to 63 are ignored
    std::uint64_t dependency_revisions[kStateFieldDependencyCount] = {};
    // Residency: where the values live. Not part of the content hash.
    bool native_resident = false;
    StateFieldBackend native_backend{};
    std::uint64_t native_residency_id = 0;
    std::uint64_t native_residency_revision = 0;
    // Provenance.
    std::uint32_t provenance_schema = 0;
    std::uint8_t semantic_quantity = 0;
    std::uint64_t semantic_id = 0;
    StateFieldUnit unit{};
    StateFieldTopology topology{};
    StateFieldNormalization normalization{};
    std::int32_t axis_count = 0;
    StateFieldAxis axes[kStateFieldMaxAxes] = {};
    StateFieldValidity validity;
    StateFieldConvergence convergence;
    StateFieldUncertainty uncertainty;
    std::int32_t upstream_count = 0;
    StateFieldUpstream upstream[kStateFieldMaxUpstream] = {};
    std::uint64_t content_hash = 0;
};

// Seed of every state-field hash (the FNV-1a 64-bit offset basis).
inline constexpr std::uint64_t kStateFieldHashSeed = 0xcbf29ce484222325ull;

constexpr std::uint64_t hash_combine(std::uint64_t h, std::uint64_t v) {
    return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}

// Content identity of a record: every field but the residency fields and the
// content hash itself, axes and upstream entries only up to their counts.
// Never 0.
std::uint64_t state_field_metadata_content_hash(const StateFieldMetadata& metadata);

// Identity of a host value array, over the 32-bit patterns of its floats.
// Never 0.
std::uint64_t state_field_host_values_content_hash(const std::vector<float>& values);

// Unit and normalization required for a semantic quantity; for turbid state
// fields (10) any non-zero code is accepted and these return None.
StateFieldUnit state_field_unit_for(std::uint8_t semantic_quantity);
StateFieldNormalization state_field_normalization_for(std::uint8_t semantic_quantity);

// Checks the internal consistency of a record; throws std::invalid_argument
// naming the first rule that fails.
void validate_state_field_provenance(const StateFieldMetadata& metadata);

// Checks a record offered for publication, in this order: a known producer,
// non-zero revisions, a quantity and positive dimensions (one band when
// scalar), a revision for every active dependency, a residency identity that
// is complete when the record is native resident and absent otherwise, and
// then its provenance. Throws std::invalid_argument naming the first rule that
// fails; whether native residency is acceptable is the caller's decision.
void validate_state_field_record(const StateFieldMetadata& metadata);

}  // namespace tarn
