#pragma once
// What the field programs of a scene need: the workflow they were compiled
// for, the minimum profile and the field features that occur. The host
// compiler hands one record to the scene; executors derive another from the
// scene as built and compare the two, then check that their built-in native
// program covers the compiler's record.

#include <cstdint>
#include <string>

#include "common/contract/field_program_names.h"

namespace tarn::backend {

struct NativeArtifact;

// Property model bits of FieldProgramRequirements::models.
inline constexpr std::uint64_t kFieldModelDiffuse = 0x1;          // closure kind 0, vegetation media
inline constexpr std::uint64_t kFieldModelRpv = 0x2;              // closure kind 1
inline constexpr std::uint64_t kFieldModelThermalSurface = 0x4;   // thermal: a material outside homogeneous media
inline constexpr std::uint64_t kFieldModelNone = 0x8;             // stands alone: the set is never empty
inline constexpr std::uint64_t kFieldModelWater = 0x10;           // closure kind 2

// Event domain bits of FieldProgramRequirements::domains.
inline constexpr std::uint64_t kFieldDomainMesh = 0x1;
inline constexpr std::uint64_t kFieldDomainTurbid = 0x2;

// Bit of enumeration value v in a feature set (v taken modulo 64).
inline constexpr std::uint64_t field_feature_bit(std::int32_t value) noexcept {
    return std::uint64_t{1} << (static_cast<std::uint32_t>(value) & 63u);
}

struct FieldProgramRequirements {
    FieldWorkflowProgram workflow = FieldWorkflowProgram::none;
    FieldProgramProfile profile = FieldProgramProfile::constant;
    // Bit v set when enumeration value v occurs (FieldValueType,
    // FieldRepresentation, FieldMapping, FieldFilter, FieldWrap; FieldQuantity
    // when a texture drives it).
    std::uint64_t value_types = 0;
    std::uint64_t representations = 0;
    std::uint64_t mappings = 0;
    std::uint64_t filters = 0;
    std::uint64_t wraps = 0;
    std::uint64_t quantities = 0;
    std::uint64_t models = 0;
    std::uint64_t domains = 0;
    bool requires_footprint = false;  // a bound texture filters Trilinear
    std::uint32_t semantic_version = 0;
    // Compiler's record: its SHA-256 identity; derived native record: empty;
    // artifact coverage: the program's source identity.
    std::string identity_sha256;

    // Called on the compiler's record: refuses (through
    // throw_field_program_requirement_mismatch) at the first field that
    // differs from the native record. Identities are not compared.
    void validate_native(const FieldProgramRequirements& native) const;

    // Called on the compiler's record: refuses when the artifact does not
    // cover every requirement.
    void require_artifact_coverage(const NativeArtifact& artifact) const;
};

}  // namespace tarn::backend
