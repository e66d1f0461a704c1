// The drivers' identity check against hand-built compiler requirements, and
// the execution record they fill.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "common/contract/sha256.h"
#include "optix/simulator/artifact_contract.h"

namespace {

using namespace tarn::backend;
using tarn::optix::ArtifactRequest;

// Baseline that the unchanged request in the first test satisfies; each case then alters a copy,
// so a refusal comes from the alteration alone.
FieldProgramRequirements compiler() {
    FieldProgramRequirements r;
    r.workflow = FieldWorkflowProgram::optical_surface;
    r.profile = FieldProgramProfile::sampled;
    r.value_types = 0x1;
    r.semantic_version = 1;
    r.identity_sha256 = sha256_hex("compiler");
    return r;
}

// Builds the complete text around the detail, since the tests compare whole messages and not just
// a part.
std::string mismatch(const std::string& detail) {
    return "Field program requirement mismatch: " + detail + ". No fallback was performed.";
}

TEST(ArtifactContract, RefusesAtTheFirstUncoveredRequirement) {
    const std::string digest = sha256_hex("module bytes");
    // The lambdas capture nothing, so they convert to the plain function pointer in change, which
    // may alter the requirements, the request or both.
    struct Row {
        const char* name;
        void (*change)(FieldProgramRequirements&, ArtifactRequest&);
        std::string message;  // "" accepts
    };
    // Rows with two mismatches fix the order of the checks: the message must name the earlier one.
    // Profile comes before semantic version, and version before coverage.
    const Row rows[] = {
        {"covered", [](FieldProgramRequirements&, ArtifactRequest&) {}, ""},
        {"profile", [](FieldProgramRequirements&, ArtifactRequest& a) { a.profile = FieldProgramProfile::constant; },
         mismatch("selected artifact profile is too small")},
        {"profile before version",
         [](FieldProgramRequirements& c, ArtifactRequest& a) {
             // The sampled requirement exceeds this constant artifact and the version differs too;
             // only the profile may be reported.
             a.profile = FieldProgramProfile::constant;
             c.semantic_version = 2;
         },
         mismatch("selected artifact profile is too small")},
        {"version", [](FieldProgramRequirements& c, ArtifactRequest&) { c.semantic_version = 2; },
         mismatch("selected artifact semantic version differs")},
        {"version before coverage",
         [](FieldProgramRequirements& c, ArtifactRequest&) {
             // With the profile still sufficient, the version is reported although the value type
             // is not covered either.
             c.semantic_version = 2;
             c.value_types = 0x4;
         },
         mismatch("selected artifact semantic version differs")},
        {"coverage", [](FieldProgramRequirements& c, ArtifactRequest&) { c.value_types = 0x4; },
         mismatch("selected artifact coverage is missing an exact requirement")},
        {"footprint",
         [](FieldProgramRequirements& c, ArtifactRequest& a) {
             // Both sides become constant so that the profile check passes and the footprint is
             // the requirement left to fail.
             c.profile = FieldProgramProfile::constant;
             a.profile = FieldProgramProfile::constant;
             c.requires_footprint = true;
         },
         mismatch("selected artifact coverage is missing an exact requirement")},
        // A program keyed by the band count of a scene without bands.
        {"no bands", [](FieldProgramRequirements&, ArtifactRequest& a) { a.key_number = 0; },
         mismatch("native program key is incomplete") +
             " The scene has no bands (as after clear_for_reuse()): call scene.set_num_bands(n) with n >= 1, then "
             "scene.build_reuse_geometry() or scene.build()."},
    };
    for (const Row& row : rows) {
        // Requirements and request are made anew for each row, so no change carries over to the
        // next.
        FieldProgramRequirements c = compiler();
        ArtifactRequest request{false, FieldProgramProfile::sampled, 128, digest};
        row.change(c, request);
        // Stays empty when nothing is thrown, which is how an accepted row matches its empty
        // expected message.
        std::string message;
        try {
            tarn::optix::check_artifact(c, request);
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, row.message) << row.name;
    }
}

TEST(ArtifactContract, RecordCarriesTheArtifactAndUnmeasuredTimes) {
    const std::string digest = sha256_hex("module bytes");
    const FieldProgramRequirements c = compiler();
    // The compiler asks for sampled and the artifact offers reconstructed. This is accepted, so
    // the check wants a profile that is large enough, not an equal one.
    const NativeArtifact artifact =
        tarn::optix::check_artifact(c, ArtifactRequest{true, FieldProgramProfile::reconstructed, 128, digest});
    // The key joins the workflow, the turbid flag, the artifact's profile, the key number 128 and
    // semantic version 1.
    EXPECT_EQ(artifact.key, "optix:optical_surface:turbid:reconstructed:128:v1");
    const ExecutionRecord r =
        tarn::optix::execution_record(ExecutionWorkflow::optical_backward, "optical_backward", artifact, c);
    EXPECT_EQ(r.backend, ExecutionBackend::optix);
    EXPECT_EQ(r.workflow, ExecutionWorkflow::optical_backward);
    EXPECT_EQ(r.executor, "optix.cuda.optical_backward");
    EXPECT_TRUE(r.native);
    // The record names the profile of the artifact that runs, not the sampled profile the compiler
    // required.
    EXPECT_EQ(r.field_program_profile, "reconstructed");
    EXPECT_EQ(r.field_program_key, artifact.key);
    // Two digests must not be confused: this one identifies the compiler's requirements, the next
    // one the module bytes given in the request.
    EXPECT_EQ(r.field_program_requirements, c.identity_sha256);
    EXPECT_EQ(r.field_program_source_sha256, digest);
    // With no times passed, both fields hold -1.0, which cannot be mistaken for a measured
    // duration.
    EXPECT_EQ(r.pipeline_create_jit_seconds, -1.0);
    EXPECT_EQ(r.dispatch_seconds, -1.0);

    // Lowered to the constant profile with no value types, so that one set of requirements accepts
    // all four artifact profiles in the loop.
    FieldProgramRequirements any_profile = c;
    any_profile.profile = FieldProgramProfile::constant;
    any_profile.value_types = 0;
    const std::pair<FieldProgramProfile, const char*> names[] = {{FieldProgramProfile::constant, "constant"},
                                                                 {FieldProgramProfile::sampled, "sampled"},
                                                                 {FieldProgramProfile::reconstructed, "reconstructed"},
                                                                 {FieldProgramProfile::state, "state"}};
    for (const auto& [profile, name] : names) {
        const NativeArtifact a = tarn::optix::check_artifact(any_profile, ArtifactRequest{false, profile, 1, digest});
        // The two times differ, so swapped arguments would show; 0.25 and 0.5 are exact in binary,
        // which allows comparison with EXPECT_EQ.
        const ExecutionRecord timed = tarn::optix::execution_record(ExecutionWorkflow::optical_forward,
                                                                    "optical_forward", a, any_profile, 0.25, 0.5);
        EXPECT_EQ(timed.field_program_profile, name);
        EXPECT_EQ(timed.executor, "optix.cuda.optical_forward");
        EXPECT_EQ(timed.pipeline_create_jit_seconds, 0.25);
        EXPECT_EQ(timed.dispatch_seconds, 0.5);
    }
}

}  // namespace
