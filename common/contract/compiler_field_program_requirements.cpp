/*
 * Turns the loose arguments of a host call into one requirement record. The text arguments are
 * checked first, in the order workflow, profile, identity, and the first bad one throws, so a
 * record exists only once all three passed. The numeric sets are copied unchecked; a wrong bit in
 * them shows up when validate_native compares the record with the one derived from the scene.
 */
#include "common/contract/compiler_field_program_requirements.h"

#include "common/contract/field_program_mismatch.h"
#include "common/contract/sha256_text.h"

namespace tarn::backend {

FieldProgramRequirements compiler_field_program_requirements(
    std::string_view workflow, std::string_view profile, std::uint64_t value_types, std::uint64_t representations,
    std::uint64_t mappings, std::uint64_t filters, std::uint64_t wraps, std::uint64_t quantities,
    std::uint64_t models, std::uint64_t domains, bool requires_footprint, std::uint32_t semantic_version,
    const std::string& identity_sha256) {
    // The parser starts at value 1, so no text can yield FieldWorkflowProgram::none here.
    const auto parsed_workflow = parse_field_workflow_program(workflow);
    if (!parsed_workflow) {
        throw_field_program_requirement_mismatch("compiler supplied an unknown workflow '" + std::string(workflow) +
                                                 "'");
    }
    const auto parsed_profile = parse_field_program_profile(profile);
    if (!parsed_profile) {
        throw_field_program_requirement_mismatch("compiler supplied an unknown profile '" + std::string(profile) +
                                                 "'");
    }
    // Only the form of the digest is checked; nothing is hashed here to compare it with.
    if (!is_sha256_text(identity_sha256)) {
        throw_field_program_requirement_mismatch("compiler requirement identity is not SHA-256");
    }

    FieldProgramRequirements r;
    r.workflow = *parsed_workflow;
    r.profile = *parsed_profile;
    r.value_types = value_types;
    r.representations = representations;
    r.mappings = mappings;
    r.filters = filters;
    r.wraps = wraps;
    r.quantities = quantities;
    r.models = models;
    r.domains = domains;
    r.requires_footprint = requires_footprint;
    r.semantic_version = semantic_version;
    r.identity_sha256 = identity_sha256;
    return r;
}

}  // namespace tarn::backend
