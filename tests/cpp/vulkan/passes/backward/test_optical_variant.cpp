// Which backward optical pipeline a render creates, dispatches and reports:
// one answer for all three.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "../../optical_program_names.h"
#include "../../thrown_message.h"
#include "vulkan/passes/backward/optical_variant.h"

namespace {

using namespace vulkan_test;
using namespace tarn::vulkan;

// The rows show which property wins when several apply. Homogeneous comes before everything else,
// then turbid, then the state profile, which beats the thermal workflow; after that thermal is
// split from reflected light, and the constant and sampled flags pick the member. A new variant
// has to take its place in this order, or an earlier row will capture its requests.
TEST(OpticalVariant, CreationTableFirstFittingRowNamesTheVariant) {
    struct Case {
        OpticalPipelineRequest request;
        OpticalVariant variant;
    };
    // The flags and the profile are separate inputs. A request with the constant flag and the
    // sampled profile still gets the constant variant, and one with neither flag falls through to
    // the plain or thermal one. A turbid request with the lidar workflow is accepted as plain
    // turbid, while a surface request with that workflow is refused.
    const Case cases[] = {
        {{false, false, false, kOptical, kConstant, true}, OpticalVariant::homogeneous_surface},
        {{true, false, false, kThermal, kState, true}, OpticalVariant::homogeneous_turbid},
        {{true, false, false, kOptical, kSampled}, OpticalVariant::turbid_reflected_sampled},
        {{true, false, false, kOptical, kState}, OpticalVariant::turbid_reflected},
        {{true, false, false, FieldWorkflowProgram::lidar, kSampled}, OpticalVariant::turbid},
        {{false, false, false, kThermal, kState}, OpticalVariant::state},
        {{false, true, false, kThermal, kConstant}, OpticalVariant::thermal_constant},
        {{false, false, true, kThermal, kSampled}, OpticalVariant::thermal_sampled},
        {{false, false, false, kThermal, kReconstructed}, OpticalVariant::thermal},
        {{false, true, false, kOptical, kSampled}, OpticalVariant::constant},
        {{false, false, true, kOptical, kSampled}, OpticalVariant::sampled},
        {{false, false, false, kOptical, kReconstructed}, OpticalVariant::plain},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_optical_variant(c.request), c.variant) << optical_variant_file(c.variant);
    }
    // Both homogeneous members come from one file, one entry each.
    EXPECT_STREQ(optical_variant_file(OpticalVariant::homogeneous_turbid), "backward_optical_homogeneous");
    // Entry points follow the medium: turbid variants start at backwardOpticalTurbid, the others
    // checked here at backwardOptical, whichever file they come from.
    EXPECT_STREQ(optical_variant_entry(OpticalVariant::homogeneous_turbid), "backwardOpticalTurbid");
    EXPECT_STREQ(optical_variant_entry(OpticalVariant::homogeneous_surface), "backwardOptical");
    EXPECT_STREQ(optical_variant_entry(OpticalVariant::turbid_reflected), "backwardOpticalTurbid");
    EXPECT_STREQ(optical_variant_entry(OpticalVariant::state), "backwardOptical");
}

// The first row breaks several rules at once and must report the constant and sampled flags being
// set together, which fixes that check as the earliest. The state profile tolerates neither flag,
// on turbid or surface requests. The last row shows that homogeneous does not excuse a turbid
// request with the constant flag.
TEST(OpticalVariant, RefusedCombinationsInOrder) {
    struct Case {
        OpticalPipelineRequest request;
        std::string message;
    };
    const Case cases[] = {
        {{true, true, true, kOptical, kState, true}, "Vulkan optical pipeline profile is ambiguous"},
        {{true, false, true, kOptical, kState}, "Vulkan StateField pipeline profile is ambiguous"},
        {{false, true, false, kOptical, kState}, "Vulkan StateField pipeline profile is ambiguous"},
        {{true, true, false, kOptical, kConstant, true}, "Vulkan Turbid optical pipeline has no surface-only profile"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thrown_message<std::invalid_argument>([&] { choose_optical_variant(c.request); }), c.message);
    }
    // The flags and profile here are a valid surface request, so the workflow alone causes the
    // refusal. The workflow none is reported under the name 'unknown'.
    const auto mismatch = [](FieldWorkflowProgram w) {
        return thrown_message<std::runtime_error>([&] { choose_optical_variant({false, true, false, w, kConstant}); });
    };
    EXPECT_EQ(mismatch(FieldWorkflowProgram::lidar),
              "Field program requirement mismatch: Vulkan backward surface pipeline received workflow 'lidar'. No "
              "fallback was performed.");
    EXPECT_EQ(mismatch(FieldWorkflowProgram::none),
              "Field program requirement mismatch: Vulkan backward surface pipeline received workflow 'unknown'. No "
              "fallback was performed.");
}

// Goes one step before the creation table: from what the scene contains, plus the compiled
// workflow and profile, choose_optical_render derives the creation request, the variant and
// whether the wavefront path may run.
TEST(OpticalVariant, RenderChoiceOfEverySceneKind) {
    OpticalSceneKind surface;
    // The kinds build on each other by copying, so the rgb scene also has textures set, and the
    // homogeneous scene is also turbid.
    OpticalSceneKind textured = surface;
    textured.textures = true;
    OpticalSceneKind rgb = textured;
    rgb.rgb_textures = true;
    OpticalSceneKind stateful = surface;
    stateful.state_fields = true;
    OpticalSceneKind turbid = surface;
    turbid.turbid = true;
    OpticalSceneKind homogeneous = turbid;
    homogeneous.homogeneous = true;
    struct Case {
        const char* name;
        OpticalSceneKind scene;
        FieldWorkflowProgram workflow;
        FieldProgramProfile profile;
        OpticalVariant variant;
        // The profile the render reports, which may differ from the compiled one: a scene with
        // state fields compiled as constant is rendered as state.
        FieldProgramProfile rendered_profile;
        bool wavefront;
    };
    const Case cases[] = {
        {"constant-only", surface, kOptical, kConstant, OpticalVariant::constant, kConstant, true},
        // The compiler's sampled profile over a constant-only scene still runs (and hashes) the constant file.
        {"constant-only, sampled profile", surface, kOptical, kSampled, OpticalVariant::constant, kSampled, true},
        {"textured", textured, kOptical, kSampled, OpticalVariant::sampled, kSampled, false},
        {"rgb textures", rgb, kOptical, kReconstructed, OpticalVariant::plain, kReconstructed, false},
        {"thermal constant", surface, kThermal, kConstant, OpticalVariant::thermal_constant, kConstant, false},
        {"thermal textured", textured, kThermal, kSampled, OpticalVariant::thermal_sampled, kSampled, false},
        {"thermal rgb", rgb, kThermal, kReconstructed, OpticalVariant::thermal, kReconstructed, false},
        {"state fields, constant profile", stateful, kOptical, kConstant, OpticalVariant::state, kState, false},
        {"state fields, thermal", stateful, kThermal, kState, OpticalVariant::state, kState, false},
        // State profile outside the state-variant condition: the state file, flags clear.
        {"state profile, no fields", surface, kOptical, kState, OpticalVariant::state, kState, false},
        {"state profile, rgb textures", rgb, kOptical, kState, OpticalVariant::state, kState, false},
        {"state fields with textures, sampled", [] {
             // State fields beside textures do not select the state variant when the profile is
             // sampled. The sampled file is used and the profile stays as compiled.
             OpticalSceneKind k;
             k.state_fields = k.textures = true;
             return k;
         }(), kOptical, kSampled, OpticalVariant::sampled, kSampled, false},
        {"turbid reflected", turbid, kOptical, kSampled, OpticalVariant::turbid_reflected_sampled, kSampled, false},
        {"turbid thermal", turbid, kThermal, kConstant, OpticalVariant::turbid, kConstant, false},
        {"turbid with state fields", [] {
             // In a turbid scene, state fields change the profile from constant to state but not
             // the family: the variant remains turbid_reflected.
             OpticalSceneKind k;
             k.turbid = k.state_fields = true;
             return k;
         }(), kOptical, kConstant, OpticalVariant::turbid_reflected, kState, false},
        {"homogeneous", homogeneous, kOptical, kConstant, OpticalVariant::homogeneous_turbid, kConstant, false},
    };
    for (const Case& c : cases) {
        const OpticalRenderChoice choice = choose_optical_render(c.scene, c.workflow, c.profile);
        EXPECT_EQ(choice.variant, c.variant) << c.name;
        EXPECT_EQ(choice.pipeline.profile, c.rendered_profile) << c.name;
        EXPECT_EQ(choice.wavefront, c.wavefront) << c.name;
        // Passing the derived request back through the creation table must give the same variant.
        // Otherwise a render would dispatch a pipeline other than the one that was created for it.
        EXPECT_EQ(choose_optical_variant(choice.pipeline), choice.variant) << c.name;
    }
}

TEST(OpticalVariant, WavefrontOnlyForPlainReflectedLight) {
    // Starts from a default scene, applies one edit and chooses with the optical workflow and
    // constant profile, so a changed result is due to that edit. The lambdas passed in capture
    // nothing, which lets them convert to plain function pointers.
    const auto choice = [](void (*edit)(OpticalSceneKind&)) {
        OpticalSceneKind k;
        edit(k);
        return choose_optical_render(k, kOptical, kConstant);
    };
    EXPECT_TRUE(choice([](OpticalSceneKind&) {}).wavefront);
    EXPECT_FALSE(choice([](OpticalSceneKind&) {}).diffuse_wavefront);
    // Diffuse models alone switch to the diffuse trace shader. The flag refines the wavefront
    // path, and the files listed are then the trace and resolve pair, not the variant's own file.
    const OpticalRenderChoice diffuse = choice([](OpticalSceneKind& k) { k.all_diffuse_models = true; });
    EXPECT_TRUE(diffuse.diffuse_wavefront);
    EXPECT_EQ(optical_render_files(diffuse),
              (std::vector<std::string>{"backward_optical_wavefront_diffuse_trace.spv",
                                        "backward_optical_wavefront_resolve.spv"}));
    // Each edit sets a single property, and each is enough by itself to rule out the wavefront
    // path.
    void (*ray_query[])(OpticalSceneKind&) = {
        [](OpticalSceneKind& k) { k.emission_mode = 1; },   [](OpticalSceneKind& k) { k.terrain_following = true; },
        [](OpticalSceneKind& k) { k.repetitive = true; },   [](OpticalSceneKind& k) { k.products = true; },
        [](OpticalSceneKind& k) { k.primitive_sif = true; },
    };
    for (auto edit : ray_query) {
        const OpticalRenderChoice c = choice(edit);
        EXPECT_FALSE(c.wavefront);
        // The variant is still the constant one, so leaving the wavefront path changes how the
        // scene is rendered and which single file is loaded, not the choice of variant.
        EXPECT_EQ(c.variant, OpticalVariant::constant);
        EXPECT_EQ(optical_render_files(c), std::vector<std::string>{"backward_optical_constant.spv"});
    }
}

}  // namespace
