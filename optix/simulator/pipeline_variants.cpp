/*
 * Holds the fixed table that tells the simulator how to build each pipeline, and turns a driver's
 * flags into a row of that table. The two choosers reduce their flags to one PipelineVariant,
 * variant_recipe uses that value as an index, and Simulator::create_variant reads the row to make
 * modules, program groups and the pipeline. The table is constant, so nothing here keeps state or
 * needs an order of calls. A compile-time check compares the rows' ray-generation entries with
 * what each module file holds, so a misspelt entry stops the build and not a later run.
 */
#include "optix/simulator/pipeline_variants.h"

#include "optix/simulator/module_file_contents.h"

namespace tarn::optix {
namespace {

using F = PipelineFamily;

// Every variant traces the scene's instance structure, whose instances name
// the meshes' geometry structures: a traversable graph two levels deep (a
// deeper graph than a pipeline declares is undefined on a device). The
// optical pipelines keep their room for one level more.
constexpr unsigned kSceneGraphDepth = 2;
// Simulator::create_variant passes a row's depth to the stack size call and, where the ABI has the
// field, to the link options, so both limits come from one number.
constexpr unsigned kOpticalGraphDepth = 3;

// Rows are found by position, so they must stand in the order of the PipelineVariant enumerators:
// dynamic_backward_turbid has the value 7 and reads the eighth row, "backward_optical_turbid". A
// row too many does not compile, but a missing one leaves a zero row at the end, so a new
// enumerator, its row and kPipelineVariantCount change together.
constexpr VariantRecipe kVariants[kPipelineVariantCount] = {
    {"backward_optical_passive_sampled", "__raygen__backward", "__raygen__backward", nullptr, nullptr, F::optical, 2,
     kOpticalGraphDepth, "pipeline_backward", "stack_backward", false},
    {"backward_optical_reflected_sampled", "__raygen__backward", "__raygen__backward", nullptr, nullptr, F::optical, 2,
     kOpticalGraphDepth, "pipeline_backward", "stack_backward", false},
    {"backward_optical_reflected_reconstructed", "__raygen__backward", "__raygen__backward", nullptr, nullptr,
     F::optical, 2, kOpticalGraphDepth, "pipeline_backward", "stack_backward", false},
    {"backward_optical_sif_state", "__raygen__backward", "__raygen__backward", nullptr, nullptr, F::optical, 2,
     kOpticalGraphDepth, "pipeline_backward_state_sif", "stack_backward_state_sif", false},
    {"backward_optical_thermal", "__raygen__backward", "__raygen__backward", nullptr, nullptr, F::optical, 2,
     kOpticalGraphDepth, "pipeline_backward_thermal", "stack_backward_thermal", false},
    {"backward_optical_thermal_sampled", "__raygen__backward", "__raygen__backward", nullptr, nullptr, F::optical, 2,
     kOpticalGraphDepth, "pipeline_backward", "stack_backward", false},
    {"backward_optical", "__raygen__backward", "__raygen__backward", nullptr, nullptr, F::optical, 2,
     kOpticalGraphDepth, "pipeline_backward_dynamic", "stack_backward_dynamic", false},
    {"backward_optical_turbid", "__raygen__backward_turbid", "__raygen__backward_turbid", nullptr, nullptr, F::optical,
     2, kOpticalGraphDepth, "pipeline_backward_dynamic_turbid", "stack_backward_dynamic_turbid", false},
    // The two diffuse variants take the turbid entry when the turbid flag
    // is also set.
    {"backward_optical_turbid_diffuse", "__raygen__backward", "__raygen__backward", nullptr,
     "__raygen__backward_turbid", F::optical, 2, kOpticalGraphDepth, "pipeline_backward_dynamic_turbid_diffuse",
     "stack_backward_dynamic_turbid_diffuse", false},
    {"backward_optical_diffuse", "__raygen__backward", "__raygen__backward", nullptr, "__raygen__backward_turbid",
     F::optical, 2, kOpticalGraphDepth, "pipeline_backward_dynamic_diffuse", "stack_backward_dynamic_diffuse", false},
    {"forward_optical", "__raygen__forward", "__raygen__forward", "__raygen__forward_turbid", nullptr, F::optical, 2,
     kOpticalGraphDepth, "pipeline_forward", "stack_forward", false},
    {"forward_optical_constant", "__raygen__forward", "__raygen__forward", nullptr, nullptr, F::optical, 2,
     kOpticalGraphDepth, "pipeline_forward_constant", "stack_forward_constant", false},
    {"forward_flux", "__raygen__flux", "__raygen__flux", nullptr, nullptr, F::optical, 2, kOpticalGraphDepth,
     "pipeline_flux", "stack_flux", false},
    {"forward_flux_constant", "__raygen__flux", "__raygen__flux", nullptr, nullptr, F::optical, 2, kOpticalGraphDepth,
     "pipeline_flux_constant", "stack_flux_constant", false},
    {"time_resolved_active", "__raygen__lidar", "__raygen__lidar", nullptr, nullptr, F::optical, 2, kOpticalGraphDepth,
     "pipeline_lidar", "stack_lidar", false},
    {"time_resolved_active_constant", "__raygen__lidar", "__raygen__lidar", nullptr, nullptr, F::optical, 2,
     kOpticalGraphDepth, "pipeline_lidar_constant", "stack_lidar_constant", false},
    {"four_component", "__raygen__four_component", "__raygen__four_component", nullptr, nullptr, F::optical, 2,
     kOpticalGraphDepth, "pipeline_four_component", "stack_four_component", false},
    {"passive_microwave", "__raygen__passive_mw", "pg_raygen_mw", nullptr, nullptr, F::microwave, 2, kSceneGraphDepth,
     "pipeline_mw", "stack_mw", true},
    {"active_microwave", "__raygen__active_mw", "pg_raygen_mw_active", nullptr, nullptr, F::microwave, 2,
     kSceneGraphDepth, "pipeline_mw_active", "stack_mw_active", true},
    {"energy_balance_radiation", "__raygen__eb_rrt", "pg_raygen_eb", nullptr, nullptr, F::energy_balance, 1,
     kSceneGraphDepth, "pipeline_eb", "stack_eb", true},
    {nullptr, "__raygen__eb_rrt_multiband", "pg_raygen_eb_mb", nullptr, nullptr, F::energy_balance, 1, kSceneGraphDepth,
     "pipeline_eb_mb", "stack_eb_mb", true},
    {nullptr, "__raygen__turbid_leaf_rrt", "pg_raygen_tvl", nullptr, nullptr, F::energy_balance, 1, kSceneGraphDepth,
     "pipeline_tvl", "stack_tvl", true},
    {"energy_balance_radiation_mesh", "__raygen__eb_rrt_multiband", "__raygen__eb_rrt_multiband", nullptr, nullptr,
     F::mesh_energy, 1, kSceneGraphDepth, "pipeline_eb_mb_mesh", "stack_eb_mb_mesh", true},
    {"energy_balance_radiation_mesh_constant", "__raygen__eb_rrt_multiband", "__raygen__eb_rrt_multiband", nullptr,
     nullptr, F::mesh_energy, 1, kSceneGraphDepth, "pipeline_eb_mb_mesh_constant", "stack_eb_mb_mesh_constant", true},
};

// Every entry a variant may ask of its module file is one the file holds.
constexpr bool file_holds_every_entry_asked() {
    for (const VariantRecipe& v : kVariants) {
        // A null module stands for the energy-balance file, the same fallback create_variant makes
        // when it borrows that slot's module; the two must agree or this check looks in the wrong
        // file.
        const char* file = v.module != nullptr ? v.module : "energy_balance_radiation";
        for (const char* entry : {v.raygen, v.second_raygen, v.turbid_raygen}) {
            // A null entry means the variant has no such program, so it is skipped. Step names and
            // the miss and hit entries are not checked here.
            if (entry != nullptr && !module_file_holds(file, entry)) return false;
        }
    }
    return true;
}
static_assert(file_holds_every_entry_asked(), "a pipeline variant asks for an entry its module file lacks");

}  // namespace

// The index is not range-checked: the argument must be one of the 24 enumerators.
const VariantRecipe& variant_recipe(PipelineVariant variant) { return kVariants[static_cast<std::size_t>(variant)]; }

// Several flags may be set at once and the first match wins, so the order of the tests is the
// priority. With sif_state and reflected_sampled both true the result is backward_sif_state, and
// the reflected flag has no effect.
PipelineVariant choose_backward_variant(bool reflected_sampled, bool reflected_reconstructed, bool thermal_sampled,
                                        bool sif_state, bool thermal) {
    if (sif_state) return PipelineVariant::backward_sif_state;
    if (thermal) return PipelineVariant::backward_thermal;
    if (thermal_sampled) return PipelineVariant::backward_thermal_sampled;
    if (reflected_sampled) return PipelineVariant::backward_reflected_sampled;
    if (reflected_reconstructed) return PipelineVariant::backward_reflected_reconstructed;
    return PipelineVariant::backward_passive_sampled;
}

// With turbid and diffuse both true this returns dynamic_backward_diffuse, not the turbid variant.
// The turbid flag is not lost, because ensure_dynamic_backward_pipeline then picks that row's
// turbid_raygen entry. Testing turbid first would make the two diffuse variants unreachable for
// turbid scenes.
PipelineVariant choose_dynamic_backward_variant(bool turbid, bool diffuse, bool turbid_diffuse) {
    if (diffuse) return PipelineVariant::dynamic_backward_diffuse;
    if (turbid_diffuse) return PipelineVariant::dynamic_backward_turbid_diffuse;
    if (turbid) return PipelineVariant::dynamic_backward_turbid;
    return PipelineVariant::dynamic_backward;
}

}  // namespace tarn::optix
