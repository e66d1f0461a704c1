/*
 * Compares requirement records in two ways. validate_native demands equality, field by field,
 * between the compiler's record and the one derived from the scene; require_artifact_coverage lets
 * the artifact offer more than is asked, except in workflow and semantic version. Both refuse by
 * throwing at the first failed check, so returning normally means acceptance.
 */
#include "common/contract/field_program_requirements.h"

#include <cstdio>

#include "common/contract/field_program_mismatch.h"
#include "common/contract/native_artifact.h"
#include "common/contract/sha256_text.h"

namespace tarn::backend {

namespace {

std::string lower_hex(std::uint64_t value) {
    // Sixteen digits for 64 bits plus the terminating zero.
    char text[17];
    std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(value));
    return text;
}

// True when no required bit is missing from the offer: offered 0x3 covers required 0x1, while
// required 0x4 leaves 0x4 & ~0x3 = 0x4 and fails. An empty requirement is covered by anything.
bool covers(std::uint64_t offered, std::uint64_t required) { return (required & ~offered) == 0; }

// The domains refusal names both sets and what to declare: the usual cause is
// a scene given optical turbid media whose requirements were made without them.
std::string event_domains_differ(std::uint64_t compiler, std::uint64_t native) {
    // The native set describes the scene as built, so it decides the advice. With compiler 0x1 and
    // native 0x3 the text says the scene holds turbid media and suggests domains=0x3 with
    // turbid=True.
    const bool turbid = (native & kFieldDomainTurbid) != 0;
    return "compiler and native event domains differ (expected=0x" + lower_hex(compiler) + ", observed=0x" +
           lower_hex(native) + "): the scene holds " + (turbid ? "" : "no ") +
           "optical turbid media, declare domains=0x" + lower_hex(native) +
           " (host_compiler.set_field_program_requirements(scene, turbid=" + (turbid ? "True" : "False") + "))";
}

}  // namespace

void FieldProgramRequirements::validate_native(const FieldProgramRequirements& native) const {
    const auto mismatch = throw_field_program_requirement_mismatch;
    if (!is_sha256_text(identity_sha256)) mismatch("compiler requirement identity is not SHA-256");
    if (!is_named_field_workflow_program(workflow)) mismatch("compiler workflow is unknown");
    // native_field_program_requirements copies the workflow from the compiler's record, so for its
    // result this check cannot fail.
    if (workflow != native.workflow) mismatch("compiler and native workflows differ");
    // Equality is meant here and below: a compiler record that asks for more than the scene uses
    // is refused just like one that asks for less.
    if (profile != native.profile) mismatch("compiler and native minimum profiles differ");
    if (value_types != native.value_types) mismatch("compiler and native Field value types differ");
    if (representations != native.representations) mismatch("compiler and native representations differ");
    if (mappings != native.mappings) mismatch("compiler and native mappings differ");
    if (filters != native.filters) mismatch("compiler and native filters differ");
    if (wraps != native.wraps) mismatch("compiler and native wraps differ");
    if (quantities != native.quantities) mismatch("compiler and native quantities differ");
    if (models != native.models) {
        mismatch("compiler and native Property models differ (expected=0x" + lower_hex(models) + ", observed=0x" +
                 lower_hex(native.models) + ")");
    }
    if (domains != native.domains) mismatch(event_domains_differ(domains, native.domains));
    if (requires_footprint != native.requires_footprint) mismatch("compiler and native footprint requirements differ");
    if (semantic_version != native.semantic_version) mismatch("compiler and native semantic versions differ");
}

void FieldProgramRequirements::require_artifact_coverage(const NativeArtifact& artifact) const {
    const auto mismatch = throw_field_program_requirement_mismatch;
    const FieldProgramRequirements& offered = artifact.coverage;
    if (offered.workflow != workflow) mismatch("selected artifact workflow does not cover request");
    // Passing this order test is not enough. A state artifact from make_native_artifact outranks
    // sampled, yet offers no representations, so a request with a bound texture is still refused
    // by the sets below.
    if (offered.profile < profile) mismatch("selected artifact profile is too small");
    if (offered.semantic_version != semantic_version) mismatch("selected artifact semantic version differs");
    if (!is_sha256_text(offered.identity_sha256) || artifact.key.empty()) {
        mismatch("selected artifact identity is incomplete");
    }
    // The footprint flag works one way: an artifact with footprint support also serves a request
    // without it.
    const bool covered = covers(offered.value_types, value_types) &&
                         covers(offered.representations, representations) &&
                         covers(offered.mappings, mappings) && covers(offered.filters, filters) &&
                         covers(offered.wraps, wraps) && covers(offered.quantities, quantities) &&
                         covers(offered.models, models) && covers(offered.domains, domains) &&
                         (!requires_footprint || offered.requires_footprint);
    if (!covered) mismatch("selected artifact coverage is missing an exact requirement");
}

}  // namespace tarn::backend
