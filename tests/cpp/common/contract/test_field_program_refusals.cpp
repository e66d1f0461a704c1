// Every refusal of the field-program contract, through the setter's
// conversion, the scene derivation, the native artifact and the coverage check.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/contract/native_artifact.h"
#include "contract_test_records.h"

namespace {

using namespace contract_test;
using tarn::FieldFilter;
using tarn::FieldMapping;
using tarn::FieldQuantity;
using tarn::FieldRepresentation;
using tarn::FieldWrap;

// The derivation of a generic mesh scene against a compiler record changed by `edit`.
std::function<void()> derive_with(const std::function<void(SetterArguments&)>& edit) {
    // edit is captured by copy, as the returned function runs long after the argument is gone.
    return [edit] {
        SetterArguments compiler;
        edit(compiler);
        // generic_mesh_scene parses the record, so a setter refusal is thrown here before any
        // derivation starts. That lets one helper serve both groups of cases.
        native_field_program_requirements(generic_mesh_scene(compiler));
    };
}

// The executor path on a scene with one texture bound to `quantity`, where
// the compiler listed exactly what the scene holds.
void run_textured_contract(FieldQuantity quantity) {
    SetterArguments compiler;
    compiler.profile = "sampled";
    compiler.value_types = 0x2;
    compiler.representations = 0x1;
    // MeshUv, Nearest and Clamp, used below, each have bit 0x1 in their own set.
    compiler.mappings = compiler.filters = compiler.wraps = 0x1;
    // The bit number is the quantity's value: 13 gives 0x2000, the top bit of the covered set
    // 0x3ffe, while 0 gives 0x1 and 14 gives 0x4000, both outside it.
    compiler.quantities = field_feature_bit(static_cast<std::int32_t>(quantity));
    NativeFieldProgramFacts facts = generic_mesh_scene(compiler);
    facts.textures = {texture(FieldMapping::MeshUv, FieldFilter::Nearest, FieldWrap::Clamp,
                              FieldRepresentation::SpectralSamples)};
    facts.texture_bindings = {binding(quantity, 0)};
    // Has to succeed, or the refusal would come from validation and not from the coverage check
    // that the callers are after.
    native_field_program_requirements(facts);
    const FieldProgramRequirements& stored = *facts.compiler;
    // The artifact takes workflow and profile from the stored record, so those checks pass and
    // only the feature sets can fail.
    stored.require_artifact_coverage(
        make_native_artifact("embree", "mesh", stored.workflow, stored.profile, 2500, kSourceSha));
}

// Coverage of a compiler record changed by `edit` against an artifact.
std::function<void()> cover_with(const std::function<void(SetterArguments&)>& edit,
                                 const std::function<NativeArtifact()>& artifact) {
    // No scene is derived here, so the record may claim things that no scene backs, such as model
    // bit 0x20. Both callables are copied, since the case runs later.
    return [edit, artifact] {
        SetterArguments compiler;
        edit(compiler);
        compiler.parse().require_artifact_coverage(artifact());
    };
}

// The default workflow equals the one in SetterArguments, so a case meets the workflow refusal
// only by asking for another one.
NativeArtifact artifact(FieldProgramProfile profile,
                        FieldWorkflowProgram workflow = FieldWorkflowProgram::optical_surface) {
    return make_native_artifact("embree", "mesh", workflow, profile, 2500, kSourceSha);
}

// run must throw, and detail is the middle of the message; the loop at the end adds the fixed text
// around it.
struct Refusal {
    const char* name;
    std::function<void()> run;
    std::string detail;
};

TEST(FieldProgramContract, EveryRefusalCarriesItsDetailAndNoFallback) {
    // Leaves the record at its defaults, for cases where the artifact is the side at fault.
    const auto none = [](SetterArguments&) {};
    // A valid base record. The lambdas below capture it by value and change their own copy, so no
    // case affects another.
    const FieldProgramRequirements compiler = SetterArguments{}.parse();
    // Most cases break one thing. Those that break several pin the order of the checks: workflow
    // "none" with profile "x" and an empty identity must report the workflow, and wraps changed
    // along with the semantic version must report the wraps. In the mismatch messages expected is
    // the compiler's set and observed the scene's, which is 0x1 for both models and domains in the
    // generic scene.
    const std::vector<Refusal> cases = {
        // Setter arguments, checked workflow, profile, identity.
        {"63-digit identity", derive_with([](auto& c) { c.identity.pop_back(); }),
         "compiler requirement identity is not SHA-256"},
        {"65-digit identity", derive_with([](auto& c) { c.identity += "a"; }),
         "compiler requirement identity is not SHA-256"},
        {"non-hex identity digit", derive_with([](auto& c) { c.identity[17] = 'g'; }),
         "compiler requirement identity is not SHA-256"},
        {"workflow in another case", derive_with([](auto& c) { c.workflow = "Lidar"; }),
         "compiler supplied an unknown workflow 'Lidar'"},
        {"empty workflow", derive_with([](auto& c) { c.workflow = ""; }), "compiler supplied an unknown workflow ''"},
        {"workflow checked before profile and identity",
         derive_with([](auto& c) { c.workflow = "none"; c.profile = "x"; c.identity = ""; }),
         "compiler supplied an unknown workflow 'none'"},
        {"unknown profile", derive_with([](auto& c) { c.profile = "Sampled"; }),
         "compiler supplied an unknown profile 'Sampled'"},
        {"profile checked before identity", derive_with([](auto& c) { c.profile = ""; c.identity = ""; }),
         "compiler supplied an unknown profile ''"},

        // Scene derivation.
        {"no requirements stored",
         [] {
             NativeFieldProgramFacts facts = generic_mesh_scene();
             // generic_mesh_scene stores a record every time, so it has to be removed afterwards.
             facts.compiler.reset();
             native_field_program_requirements(facts);
         },
         "native scene has no compiler Field requirements"},
        {"binding past the texture table",
         [] {
             NativeFieldProgramFacts facts = generic_mesh_scene();
             // The texture table is empty, so even index 0 is past its end.
             facts.texture_bindings = {binding(FieldQuantity::Reflectance, 0)};
             native_field_program_requirements(facts);
         },
         "native texture binding references no resource"},
        {"negative binding resource",
         [] {
             NativeFieldProgramFacts facts = generic_mesh_scene();
             // With one texture present the table is not empty, so it is the sign of -1 that gets
             // refused.
             facts.textures.resize(1);
             facts.texture_bindings = {binding(FieldQuantity::Reflectance, -1)};
             native_field_program_requirements(facts);
         },
         "native texture binding references no resource"},

        // Compiler against native record, in the order the fields are compared.
        {"stored identity not SHA-256",
         [compiler] {
             FieldProgramRequirements c = compiler;
             // Damaged after parsing, because the setter would refuse an empty identity itself.
             c.identity_sha256 = "";
             // The record is compared with itself. No field can differ, which leaves the check of
             // the stored identity as the one that can throw.
             c.validate_native(c);
         },
         "compiler requirement identity is not SHA-256"},
        {"stored workflow none",
         [compiler] {
             FieldProgramRequirements c = compiler;
             // The setter refuses the text "none", so this value can only be reached by assigning
             // it to a parsed record.
             c.workflow = FieldWorkflowProgram::none;
             c.validate_native(c);
         },
         "compiler workflow is unknown"},
        {"workflows differ",
         [compiler] {
             FieldProgramRequirements native = compiler;
             // Both records are complete and differ in the workflow alone, lidar against the
             // default optical_surface.
             native.workflow = FieldWorkflowProgram::lidar;
             compiler.validate_native(native);
         },
         "compiler and native workflows differ"},
        {"stored profile state", derive_with([](auto& c) { c.profile = "state"; }),
         "compiler and native minimum profiles differ"},
        {"value types", derive_with([](auto& c) { c.value_types = 0x2; }),
         "compiler and native Field value types differ"},
        {"representations", derive_with([](auto& c) { c.representations = 0x1; }),
         "compiler and native representations differ"},
        {"mappings", derive_with([](auto& c) { c.mappings = 0x1; }), "compiler and native mappings differ"},
        {"filters", derive_with([](auto& c) { c.filters = 0x1; }), "compiler and native filters differ"},
        {"wraps", derive_with([](auto& c) { c.wraps = 0x1; }), "compiler and native wraps differ"},
        {"quantities", derive_with([](auto& c) { c.quantities = 0x2; }), "compiler and native quantities differ"},
        {"models", derive_with([](auto& c) { c.models = 0x11; }),
         "compiler and native Property models differ (expected=0x11, observed=0x1)"},
        {"models of a full 64-bit set", derive_with([](auto& c) { c.models = ~std::uint64_t{0}; }),
         "compiler and native Property models differ (expected=0xffffffffffffffff, observed=0x1)"},
        {"domains", derive_with([](auto& c) { c.domains = 0x3; }),
         "compiler and native event domains differ (expected=0x3, observed=0x1): the scene holds no optical turbid "
         "media, declare domains=0x1 (host_compiler.set_field_program_requirements(scene, turbid=False))"},
        {"footprint", derive_with([](auto& c) { c.requires_footprint = true; }),
         "compiler and native footprint requirements differ"},
        {"semantic version", derive_with([](auto& c) { c.semantic_version = 2; }),
         "compiler and native semantic versions differ"},
        {"first difference wins", derive_with([](auto& c) { c.wraps = 0x1; c.semantic_version = 2; }),
         "compiler and native wraps differ"},

        // The executor's native artifact.
        {"artifact without backend", [] { make_native_artifact("", "mesh", FieldWorkflowProgram::lidar, {}, 1, kSourceSha); },
         "native program key is incomplete"},
        {"artifact without domain", [] { make_native_artifact("embree", "", FieldWorkflowProgram::lidar, {}, 1, kSourceSha); },
         "native program key is incomplete"},
        {"artifact capacity 0",
         [] { make_native_artifact("embree", "mesh", FieldWorkflowProgram::lidar, {}, 0, kSourceSha); },
         "native program key is incomplete"},
        {"artifact capacity negative, before the workflow",
         [] { make_native_artifact("embree", "mesh", FieldWorkflowProgram::none, {}, -2500, ""); },
         "native program key is incomplete"},
        {"artifact workflow none, before the identity",
         [] { make_native_artifact("embree", "mesh", FieldWorkflowProgram::none, {}, 2500, ""); },
         "native program coverage workflow is unknown"},
        {"artifact workflow without a name",
         [] { make_native_artifact("embree", "mesh", FieldWorkflowProgram{7}, {}, 2500, kSourceSha); },
         "native program coverage workflow is unknown"},
        {"artifact identity of 63 digits",
         [] { make_native_artifact("embree", "mesh", FieldWorkflowProgram::sif, {}, 2500, kSourceSha.substr(1)); },
         "native artifact source identity is not SHA-256"},
        {"artifact identity with a non-hex digit",
         [] { make_native_artifact("embree", "mesh", FieldWorkflowProgram::sif, {}, 2500, "x" + kSourceSha.substr(1)); },
         "native artifact source identity is not SHA-256"},

        // Coverage of the compiler's record by the artifact.
        {"artifact of another workflow",
         cover_with(none, [] { return artifact(FieldProgramProfile::state, FieldWorkflowProgram::optical_flux); }),
         "selected artifact workflow does not cover request"},
        {"artifact profile below the stored one", cover_with([](auto& c) { c.profile = "reconstructed"; },
                                                             [] { return artifact(FieldProgramProfile::sampled); }),
         "selected artifact profile is too small"},
        {"semantic version", cover_with([](auto& c) { c.semantic_version = 2; },
                                        [] { return artifact(FieldProgramProfile::constant); }),
         "selected artifact semantic version differs"},
        {"artifact without key",
         cover_with(none,
                    [] {
                        NativeArtifact a = artifact(FieldProgramProfile::constant);
                        // make_native_artifact refuses incomplete key parts, so an artifact
                        // without a key has to be made by clearing a finished one.
                        a.key.clear();
                        return a;
                    }),
         "selected artifact identity is incomplete"},
        {"artifact identity damaged",
         cover_with(none,
                    [] {
                        NativeArtifact a = artifact(FieldProgramProfile::constant);
                        // Leaves 63 digits. Passing such an identity to make_native_artifact would
                        // fail earlier and with a different message, so the finished artifact is
                        // shortened.
                        a.coverage.identity_sha256.pop_back();
                        return a;
                    }),
         "selected artifact identity is incomplete"},
        {"footprint needs a textured program",
         cover_with([](auto& c) { c.requires_footprint = true; }, [] { return artifact(FieldProgramProfile::constant); }),
         "selected artifact coverage is missing an exact requirement"},
        {"state program samples no texture",
         cover_with([](auto& c) { c.profile = "sampled"; c.representations = 0x1; },
                    [] { return artifact(FieldProgramProfile::state); }),
         "selected artifact coverage is missing an exact requirement"},
        {"model bit beyond the five", cover_with([](auto& c) { c.models = 0x20; },
                                                 [] { return artifact(FieldProgramProfile::reconstructed); }),
         "selected artifact coverage is missing an exact requirement"},
        {"texture-driven quantity 0 validates, then is not covered",
         [] { run_textured_contract(FieldQuantity{0}); }, "selected artifact coverage is missing an exact requirement"},
        {"texture-driven quantity 14 validates, then is not covered",
         [] { run_textured_contract(FieldQuantity::WaterDiffuseReflectance); },
         "selected artifact coverage is missing an exact requirement"},
    };

    // One loop runs setter, derivation, artifact and coverage cases alike, as each is just a
    // function that must throw. A failed expectation is not fatal, so the remaining cases still
    // run.
    for (const Refusal& c : cases) {
        try {
            c.run();
            // Reached only if run returned normally, meaning that the contract accepted what it
            // had to refuse.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error& e) {
            // The whole text is compared, so a change of wording, of a hex value or of the closing
            // sentence fails the case. An exception that isn't a std::runtime_error is not caught
            // here and ends the test as a failure.
            EXPECT_EQ(e.what(), "Field program requirement mismatch: " + c.detail + ". No fallback was performed.")
                << c.name;
        }
    }
    // The textured path itself is sound: quantity 13 is covered.
    EXPECT_NO_THROW(run_textured_contract(FieldQuantity::RpvRhoC));
}

}  // namespace
