// What the field-program contract accepts and derives: the setter's record,
// the native record of a scene, the native artifact and the provenance it
// leaves in an execution record.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/contract/native_artifact.h"
#include "common/contract/native_program_identity.h"
#include "common/contract/sha256_text.h"
#include "contract_test_records.h"

namespace {

using namespace contract_test;
using tarn::FieldFilter;
using tarn::FieldMapping;
using tarn::FieldQuantity;
using tarn::FieldRepresentation;
using tarn::FieldWrap;

// The feature sets get eight different numbers, so two arguments passed in the wrong order would
// show up. The sets themselves are not judged at this point.
TEST(FieldProgramContract, SetterKeepsEveryValueAndAcceptsUpperCaseIdentity) {
    SetterArguments a;
    a.workflow = "energy_balance";
    a.profile = "reconstructed";
    a.value_types = 1, a.representations = 2, a.mappings = 3, a.filters = 4, a.wraps = 5, a.quantities = 6;
    a.models = 7, a.domains = 8;
    a.requires_footprint = true;
    a.semantic_version = 9;
    a.identity = "ABCDEF0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789";
    const FieldProgramRequirements r = a.parse();
    EXPECT_EQ(r.workflow, FieldWorkflowProgram::energy_balance);
    EXPECT_EQ(r.profile, FieldProgramProfile::reconstructed);
    const std::vector<std::uint64_t> sets = {r.value_types, r.representations, r.mappings, r.filters,
                                             r.wraps,       r.quantities,      r.models,   r.domains};
    EXPECT_EQ(sets, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(r.requires_footprint);
    EXPECT_EQ(r.semantic_version, 9u);
    // The identity is stored as it was given, mixed case included; nothing folds it to lower case.
    EXPECT_EQ(r.identity_sha256, a.identity);
}

// Pins the numeric value of each enumerator along with its text, since the loops reach the
// enumerators by number.
TEST(FieldProgramContract, NamesRoundTripAndUnnamedValuesPrintUnknown) {
    const char* const workflows[] = {"optical_surface", "optical_flux",   "lidar",
                                     "thermal_surface", "energy_balance", "sif"};
    for (int v = 1; v <= 6; ++v) {
        const auto w = static_cast<FieldWorkflowProgram>(v);
        // Workflows count from 1, as 0 is none, hence the shift by one into the array. Profiles
        // below start at 0 and need no shift.
        EXPECT_STREQ(field_workflow_program_name(w), workflows[v - 1]);
        EXPECT_EQ(parse_field_workflow_program(workflows[v - 1]), w);
    }
    const char* const profiles[] = {"constant", "sampled", "reconstructed", "state"};
    for (int v = 0; v <= 3; ++v) {
        const auto p = static_cast<FieldProgramProfile>(v);
        EXPECT_STREQ(field_program_profile_name(p), profiles[v]);
        EXPECT_EQ(parse_field_program_profile(profiles[v]), p);
    }
    // none and 7 lie just outside the named range on either side, and 4 is the first value past
    // the profiles.
    EXPECT_STREQ(field_workflow_program_name(FieldWorkflowProgram::none), "unknown");
    EXPECT_STREQ(field_workflow_program_name(FieldWorkflowProgram{7}), "unknown");
    EXPECT_STREQ(field_program_profile_name(FieldProgramProfile{4}), "unknown");
    // "unknown" is for printing only. Parsing it yields an empty result, so a printed record of an
    // unnamed value can't be read back as a real one.
    EXPECT_FALSE(parse_field_workflow_program("unknown"));
    EXPECT_FALSE(parse_field_program_profile("unknown"));
}

TEST(FieldProgramContract, EmptySceneDerivesAConstantMeshRecordWithoutModels) {
    SetterArguments compiler;
    // The default record names the diffuse model, which an empty scene doesn't have; without this
    // line the derivation would throw on the models.
    compiler.models = kFieldModelNone;
    NativeFieldProgramFacts facts;
    facts.compiler = compiler.parse();
    const FieldProgramRequirements n = native_field_program_requirements(facts);
    // No other fact names a workflow here, so the derived record takes it from the compiler's
    // record.
    EXPECT_EQ(n.workflow, FieldWorkflowProgram::optical_surface);
    EXPECT_EQ(n.profile, FieldProgramProfile::constant);
    // The OR is zero only if each of the six sets is zero.
    EXPECT_EQ(n.value_types | n.representations | n.mappings | n.filters | n.wraps | n.quantities, 0u);
    // Having no model is a bit of its own, 0x8, and not an empty set.
    EXPECT_EQ(n.models, 0x8u);
    EXPECT_EQ(n.domains, 0x1u);
    EXPECT_FALSE(n.requires_footprint);
    EXPECT_EQ(n.semantic_version, 1u);
    // The derived record carries no identity, and the comparison with the compiler's record passes
    // all the same.
    EXPECT_EQ(n.identity_sha256, "");
}

// Models and domains, derived without validation noise: each case's compiler
// record is given the derived models and domains, so only they are compared.
struct ModelCase {
    const char* name;
    const char* workflow;
    std::size_t materials;
    // medium_ids gives each material, by position, an index into medium_kinds, with -1 for
    // unbound. Kind 1 is homogeneous and kind 0 vegetation. closure_kinds is indexed by property.
    std::vector<std::int32_t> medium_ids, medium_kinds, closure_kinds;
    std::uint64_t models, domains;
};

TEST(FieldProgramContract, ModelsAndDomainsFollowMaterialsAndMedia) {
    // A thermal scene yields 0x8 when there are no materials or all of them sit on homogeneous
    // media, and 0x4 as soon as one does not, including ids that are missing or out of range. In
    // the other workflows kind 1 adds 0x2, kind 2 adds 0x10 and other kinds add 0x1, so RPV with
    // water gives 0x12. A property bound to a homogeneous medium is skipped. Domain bit 0x2
    // appears once the scene has a medium.
    const std::vector<ModelCase> cases = {
        {"thermal, no materials", "thermal_surface", 0, {}, {}, {}, 0x8, 0x1},
        {"thermal, no medium ids", "thermal_surface", 2, {}, {}, {0, 0}, 0x4, 0x1},
        {"thermal, all on homogeneous media", "thermal_surface", 2, {0, 1}, {1, 1}, {0, 0}, 0x8, 0x3},
        {"thermal, one on vegetation", "thermal_surface", 2, {0, 1}, {1, 0}, {0, 0}, 0x4, 0x3},
        {"thermal, one unbound", "thermal_surface", 2, {0, -1}, {1}, {0, 0}, 0x4, 0x3},
        {"thermal, one past the media", "thermal_surface", 2, {0, 1}, {1}, {0, 0}, 0x4, 0x3},
        {"thermal, more materials than ids", "thermal_surface", 3, {0, 0}, {1}, {0, 0, 0}, 0x4, 0x3},
        {"generic material", "optical_surface", 1, {}, {}, {0}, 0x1, 0x1},
        {"rpv and water", "lidar", 2, {}, {}, {1, 2}, 0x12, 0x1},
        {"unknown closure kind counts as generic", "sif", 1, {}, {}, {7}, 0x1, 0x1},
        {"homogeneous boundary adds nothing", "optical_flux", 1, {0}, {1}, {2}, 0x8, 0x3},
        {"vegetation medium adds generic", "optical_surface", 2, {0, -1}, {0}, {1, 1}, 0x3, 0x3},
        {"property past the medium ids counts", "optical_surface", 2, {0}, {1}, {2, 1}, 0x2, 0x3},
        {"no materials, vegetation only", "energy_balance", 0, {}, {0}, {}, 0x1, 0x3},
    };
    for (const ModelCase& c : cases) {
        SetterArguments compiler;
        compiler.workflow = c.workflow;
        compiler.models = c.models;
        compiler.domains = c.domains;
        NativeFieldProgramFacts facts;
        facts.material_count = c.materials;
        facts.material_medium_ids = c.medium_ids;
        facts.medium_kinds = c.medium_kinds;
        facts.closure_kinds = c.closure_kinds;
        facts.compiler = compiler.parse();
        // The derivation also validates, so a wrong model set throws before the checks below run.
        // Catching it here names the case and lets the remaining ones go on.
        try {
            const FieldProgramRequirements n = native_field_program_requirements(facts);
            EXPECT_EQ(n.models, c.models) << c.name;
            EXPECT_EQ(n.domains, c.domains) << c.name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
}

// Features are collected from the bindings and the textures they refer to. The expected sets also
// go into the compiler's record, so the sets not compared below are still checked: the derivation
// throws if one differs.
TEST(FieldProgramContract, TextureBindingsDeriveFeaturesAndProfile) {
    struct Case {
        const char* name;
        std::vector<tarn::Texture2DResource> textures;
        std::vector<tarn::MaterialTextureBinding> bindings;
        FieldProgramProfile profile;
        std::uint64_t value_types, representations, mappings, filters, wraps, quantities;
        bool footprint;
    };
    // Contributes filter bit 0x2 and wrap bit 0x2, with bit 0x1 for both mapping and
    // representation.
    const auto sampled_uv = texture(FieldMapping::MeshUv, FieldFilter::Bilinear, FieldWrap::Repeat,
                                    FieldRepresentation::SpectralSamples);
    // Contributes filter bit 0x4, wrap bit 0x1, and bit 0x2 for both mapping and representation.
    // Together with the texture above the filters become 0x2 | 0x4 = 0x6 and the wraps 0x2 | 0x1 =
    // 0x3.
    const auto rgb_world_trilinear =
        texture(FieldMapping::WorldXy, FieldFilter::Trilinear, FieldWrap::Clamp, FieldRepresentation::Rgb2Spec);
    // Temperature sets value type 0x1 and the spectral quantities set 0x2, so the mixed case holds
    // 0x3. The last case shows that an unbound texture counts for nothing, even one that would
    // otherwise need reconstruction and a footprint.
    const std::vector<Case> cases = {
        {"temperature is the one scalar quantity",
         {sampled_uv},
         {binding(FieldQuantity::Temperature, 0)},
         FieldProgramProfile::sampled,
         0x1, 0x1, 0x1, 0x2, 0x2, 1u << 5, false},
        {"Rgb2Spec reconstructs, trilinear needs a footprint",
         {sampled_uv, rgb_world_trilinear},
         {binding(FieldQuantity::Reflectance, 0), binding(FieldQuantity::Transmittance, 1),
          binding(FieldQuantity::Temperature, 0)},
         FieldProgramProfile::reconstructed,
         0x3, 0x3, 0x3, 0x6, 0x3, (1u << 1) | (1u << 3) | (1u << 5), true},
        {"textures without bindings stay constant", {rgb_world_trilinear}, {}, FieldProgramProfile::constant,
         0, 0, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SetterArguments compiler;
        // The setter takes text, so the expected profile goes through its name and is parsed
        // again.
        compiler.profile = field_program_profile_name(c.profile);
        compiler.value_types = c.value_types, compiler.representations = c.representations;
        compiler.mappings = c.mappings, compiler.filters = c.filters, compiler.wraps = c.wraps;
        compiler.quantities = c.quantities;
        compiler.requires_footprint = c.footprint;
        // The scene keeps its diffuse material, so the default models and domains of the record
        // still match.
        NativeFieldProgramFacts facts = generic_mesh_scene(compiler);
        facts.textures = c.textures;
        facts.texture_bindings = c.bindings;
        try {
            const FieldProgramRequirements n = native_field_program_requirements(facts);
            EXPECT_EQ(n.profile, c.profile) << c.name;
            EXPECT_EQ(n.quantities, c.quantities) << c.name;
            EXPECT_EQ(n.requires_footprint, c.footprint) << c.name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
}

// Coverage is decided by the profile, while the key is joined from the arguments in the order
// backend, workflow, domain, profile, capacity.
TEST(FieldProgramContract, ArtifactKeyAndCoverageFollowTheProfile) {
    struct Case {
        FieldProgramProfile profile;
        std::uint64_t representations, mappings, filters, wraps, quantities;
        bool footprint;
        const char* key;
    };
    // 0x3ffe holds bits 1 to 13, so quantities 0 and 14 fall outside every artifact. Reconstructed
    // adds representation bit 0x2 to what sampled covers. State covers the quantities but no
    // texture feature, so it is no superset of sampled.
    const Case cases[] = {
        {FieldProgramProfile::constant, 0, 0, 0, 0, 0, false, "embree:optical_surface:mesh:constant:2500:v1"},
        {FieldProgramProfile::sampled, 0x1, 0x3, 0x7, 0x3, 0x3ffe, true, "embree:optical_surface:mesh:sampled:2500:v1"},
        {FieldProgramProfile::reconstructed, 0x3, 0x3, 0x7, 0x3, 0x3ffe, true,
         "embree:optical_surface:mesh:reconstructed:2500:v1"},
        {FieldProgramProfile::state, 0, 0, 0, 0, 0x3ffe, false, "embree:optical_surface:mesh:state:2500:v1"},
    };
    for (const Case& c : cases) {
        const NativeArtifact a =
            make_native_artifact("embree", "mesh", FieldWorkflowProgram::optical_surface, c.profile, 2500, kSourceSha);
        const FieldProgramRequirements& v = a.coverage;
        EXPECT_EQ(a.key, c.key);
        EXPECT_EQ(v.profile, c.profile);
        EXPECT_EQ(v.semantic_version, 1u);
        // The identity in the coverage is the source hash passed in, not the compiler's.
        EXPECT_EQ(v.identity_sha256, kSourceSha);
        // Value types, models and domains are the same for all four profiles. Domain coverage is
        // 0x3 even though the key says mesh.
        EXPECT_EQ(v.value_types, 0x3u);
        EXPECT_EQ(v.models, 0x1fu);
        EXPECT_EQ(v.domains, 0x3u);
        const std::vector<std::uint64_t> sets = {v.representations, v.mappings, v.filters, v.wraps, v.quantities};
        EXPECT_EQ(sets, (std::vector<std::uint64_t>{c.representations, c.mappings, c.filters, c.wraps, c.quantities}))
            << c.key;
        EXPECT_EQ(v.requires_footprint, c.footprint) << c.key;
    }
    // A profile without a name is not refused and prints as unknown in the key, unlike a workflow
    // without a name, which is.
    EXPECT_EQ(make_native_artifact("optix", "turbid", FieldWorkflowProgram::thermal_surface, FieldProgramProfile{9}, 128,
                                   kSourceSha)
                  .key,
              "optix:thermal_surface:turbid:unknown:128:v1");
}

TEST(FieldProgramContract, ExecutorPathFillsProvenanceFromArtifactAndCompiler) {
    // A textured turbid scene: vegetation medium, sampled trilinear texture.
    SetterArguments compiler;
    compiler.workflow = "optical_flux";
    compiler.profile = "sampled";
    // Written out by hand to match the facts below: a reflectance binding gives value type 0x2 and
    // quantity bit 1 << 1 = 0x2, and the trilinear filter gives 0x4 and the footprint.
    compiler.value_types = 0x2, compiler.representations = 0x1, compiler.mappings = 0x1;
    compiler.filters = 0x4, compiler.wraps = 0x1, compiler.quantities = 0x2;
    compiler.requires_footprint = true;
    // The medium adds 0x2 to the mesh bit. The models keep their default, since vegetation and the
    // diffuse material both map to 0x1.
    compiler.domains = 0x3;
    // The record is parsed in this call, so it has to be complete by now.
    NativeFieldProgramFacts facts = generic_mesh_scene(compiler);
    facts.material_medium_ids = {0};
    facts.medium_kinds = {0};
    facts.textures = {texture(FieldMapping::MeshUv, FieldFilter::Trilinear, FieldWrap::Clamp,
                              FieldRepresentation::SpectralSamples)};
    facts.texture_bindings = {binding(FieldQuantity::Reflectance, 0)};
    // Fatal, because the rest of the test relies on a record that has passed validation.
    ASSERT_NO_THROW(native_field_program_requirements(facts));

    const FieldProgramRequirements stored = *facts.compiler;
    // An executor may ask for a higher profile than the stored one.
    const NativeArtifact artifact = make_native_artifact("embree", "turbid", stored.workflow, FieldProgramProfile::state,
                                                         kCpuNativeProgramCapacity, kCpuNativeProgramSourceSha256);
    // Coverage is checked against an artifact of the stored sampled profile. The state artifact
    // covers no representation, so it could not meet this record's 0x1.
    EXPECT_NO_THROW(stored.require_artifact_coverage(
        make_native_artifact("embree", "turbid", stored.workflow, stored.profile, 2500, kSourceSha)));

    ExecutionRecord record;
    // Copies identities and does not check coverage: the state artifact goes with a sampled record
    // here without an error.
    fill_field_program_provenance(record, artifact, stored);
    // Profile, key and source hash describe the artifact that was chosen; only the requirements
    // field comes from the compiler's record, as its identity.
    EXPECT_EQ(record.field_program_profile, "state");
    EXPECT_EQ(record.field_program_key, "embree:optical_flux:turbid:state:2500:v1");
    EXPECT_EQ(record.field_program_requirements, kCompilerSha);
    EXPECT_EQ(record.field_program_source_sha256, kCpuNativeProgramSourceSha256);
}

// Guards the built-in constant itself, since make_native_artifact refuses a source identity that
// is not SHA-256.
TEST(FieldProgramContract, ModuleSourceIdentityIsLowerCaseSha256) {
    const std::string identity = kCpuNativeProgramSourceSha256;
    EXPECT_TRUE(is_sha256_text(identity));
    // npos means that no upper-case hex digit was found. The check stands by itself because the
    // setter's identities may be upper case.
    EXPECT_EQ(identity.find_first_of("ABCDEF"), std::string::npos);
}

}  // namespace
