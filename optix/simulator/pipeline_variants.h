#pragma once
// The simulator's pipeline variants: for each, its module file, entries,
// family (which shared miss and hit groups it links), link and stack values
// and the step names its failures carry; and which variant a driver's flags
// choose.

#include <cstddef>
#include <cstdint>

namespace tarn::optix {

enum class PipelineVariant : std::uint8_t {
    // The ten backward variants, in the order of their records.
    backward_passive_sampled,
    backward_reflected_sampled,
    backward_reflected_reconstructed,
    backward_sif_state,
    backward_thermal,
    backward_thermal_sampled,
    dynamic_backward,
    dynamic_backward_turbid,
    dynamic_backward_turbid_diffuse,
    dynamic_backward_diffuse,
    forward,
    forward_constant,
    flux,
    flux_constant,
    lidar,
    lidar_constant,
    four_component,
    passive_microwave,
    active_microwave,
    energy_balance,
    energy_balance_multiband,
    turbid_leaf,
    energy_balance_mesh,
    energy_balance_mesh_constant,
};
constexpr std::size_t kPipelineVariantCount = 24;
constexpr std::size_t kBackwardVariantCount = 10;

enum class PipelineFamily : std::uint8_t {
    optical,         // shared radiance/shadow miss and hit groups
    microwave,       // shared microwave miss and hit groups
    energy_balance,  // the energy-balance variant's miss and hit groups
    mesh_energy,     // its own miss and hit groups from its own module
};

struct VariantRecipe {
    const char* module;          // own module file; null: the energy-balance variant's module
    const char* raygen;          // ray-generation entry
    const char* raygen_step;     // its creation step name
    const char* second_raygen;   // a second ray-generation group (forward), or null
    const char* turbid_raygen;   // the entry when the turbid flag is also set (the diffuse variants), or null
    PipelineFamily family;
    unsigned max_trace_depth;
    unsigned traversable_depth;
    const char* pipeline_step;
    const char* stack_step;
    bool init_creator;  // cached by a creation flag rather than the pipeline handle
};

const VariantRecipe& variant_recipe(PipelineVariant variant);

// Flags tested in the order SIF state, thermal, thermal sampled, reflected
// sampled, reflected reconstructed; none gives passive sampled.
PipelineVariant choose_backward_variant(bool reflected_sampled, bool reflected_reconstructed, bool thermal_sampled,
                                        bool sif_state, bool thermal);
// Flags tested in the order diffuse, turbid diffuse, turbid; none gives the
// plain dynamic variant.
PipelineVariant choose_dynamic_backward_variant(bool turbid, bool diffuse, bool turbid_diffuse);

}  // namespace tarn::optix
