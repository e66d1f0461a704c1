/*
 * Describes a built-in native program as a coverage record plus a printable key. The profile picks
 * a row of fixed feature sets, which require_artifact_coverage later tests against the compiler's
 * record. Once an artifact is selected, its profile, key and source identity go into the execution
 * record beside the compiler's identity.
 */
#include "common/contract/native_artifact.h"

#include "common/contract/field_program_mismatch.h"
#include "common/contract/sha256_text.h"

namespace tarn::backend {

namespace {

// Feature sets a native program of each profile evaluates. Textured programs
// cover texture-driven quantities 1 to 13 only (0 names no quantity).
struct ProfileCoverage {
    std::uint64_t value_types, representations, mappings, filters, wraps, quantities, models, domains;
    bool requires_footprint;
};

// Rows must stay in the order of FieldProgramProfile, since the profile value is the index. Bits
// follow field_feature_bit and the kFieldModel and kFieldDomain constants: models 0x1f is all five
// model bits, domains 0x3 is mesh and turbid.
constexpr ProfileCoverage kProfileCoverage[] = {
    /* constant      */ {0x3, 0x0, 0x0, 0x0, 0x0, 0x0000, 0x1f, 0x3, false},
    /* sampled       */ {0x3, 0x1, 0x3, 0x7, 0x3, 0x3ffe, 0x1f, 0x3, true},
    /* reconstructed */ {0x3, 0x3, 0x3, 0x7, 0x3, 0x3ffe, 0x1f, 0x3, true},
    /* state         */ {0x3, 0x0, 0x0, 0x0, 0x0, 0x3ffe, 0x1f, 0x3, false},
};

// native_field_program_requirements writes its own 1 into the derived record. The compiler's
// version must equal both, so the two have to change together or no record can pass both checks.
constexpr std::uint32_t kNativeSemanticVersion = 1;

}  // namespace

NativeArtifact make_native_artifact(const std::string& backend, const std::string& domain,
                                    FieldWorkflowProgram workflow, FieldProgramProfile profile,
                                    std::int32_t capacity, const std::string& source_identity) {
    if (backend.empty() || domain.empty() || capacity <= 0) {
        throw_field_program_requirement_mismatch("native program key is incomplete");
    }
    // An unnamed workflow would print as "unknown" into the key: refuse it like none.
    if (!is_named_field_workflow_program(workflow)) {
        throw_field_program_requirement_mismatch("native program coverage workflow is unknown");
    }
    if (!is_sha256_text(source_identity)) {
        throw_field_program_requirement_mismatch("native artifact source identity is not SHA-256");
    }

    NativeArtifact artifact;
    FieldProgramRequirements& c = artifact.coverage;
    c.workflow = workflow;
    c.profile = profile;
    c.semantic_version = kNativeSemanticVersion;
    c.identity_sha256 = source_identity;
    const auto level = static_cast<std::size_t>(profile);
    // A profile value beyond the table leaves the sets at zero; the key is still built, with
    // "unknown" as its profile part.
    if (level < sizeof(kProfileCoverage) / sizeof(kProfileCoverage[0])) {
        const ProfileCoverage& p = kProfileCoverage[level];
        c.value_types = p.value_types;
        c.representations = p.representations;
        c.mappings = p.mappings;
        c.filters = p.filters;
        c.wraps = p.wraps;
        c.quantities = p.quantities;
        c.models = p.models;
        c.domains = p.domains;
        c.requires_footprint = p.requires_footprint;
    }
    // For backend "b", domain "d", workflow lidar, profile sampled and capacity 8 the key is
    // "b:lidar:d:sampled:8:v1".
    artifact.key = backend + ":" + field_workflow_program_name(workflow) + ":" + domain + ":" +
                   field_program_profile_name(profile) + ":" + std::to_string(capacity) + ":v" +
                   std::to_string(c.semantic_version);
    return artifact;
}

void fill_field_program_provenance(ExecutionRecord& record, const NativeArtifact& artifact,
                                   const FieldProgramRequirements& compiler) {
    // This is the profile of the program that ran, which may be higher than the one the compiler
    // asked for.
    record.field_program_profile = field_program_profile_name(artifact.coverage.profile);
    record.field_program_key = artifact.key;
    // Two different identities are kept: the compiler's record here, the native program's source
    // below.
    record.field_program_requirements = compiler.identity_sha256;
    record.field_program_source_sha256 = artifact.coverage.identity_sha256;
}

}  // namespace tarn::backend
