/*
 * Maps the codes of an execution record to fixed names, by a switch for backends and by a table
 * for workflows, with null for a code that has no name. The names are string literals, so a
 * returned pointer stays valid for the whole run.
 */
#include "common/execution/execution_identity_names.h"

#include <cstddef>

namespace tarn::backend {

const char* execution_backend_name(ExecutionBackend backend) noexcept {
    switch (backend) {
        case ExecutionBackend::optix: return "optix";
        case ExecutionBackend::vulkan: return "vulkan";
        case ExecutionBackend::embree: return "embree";
    }
    // Reached only by a value cast from outside the enumerators, since each of them returns above.
    return nullptr;
}

const char* execution_workflow_name(ExecutionWorkflow workflow) noexcept {
    // Indexed by code; the gap at 11 is deliberate.
    static constexpr const char* kNames[] = {
        "optical_backward",
        "optical_forward",
        "optical_flux",
        "optical_brf",
        "radiation_field_process",
        "physiology_solver",
        "photosynthesis_process_static",
        "absorbed_par_extraction",
        "photosynthesis_process_dynamic",
        "photosynthesis_process",
        "energy_balance_process",
        nullptr,
        "sif_process_finalization",
        "sif_source_assembly",
        "lidar_point_cloud",
        "lidar_waveform",
        "passive_microwave",
        "active_microwave",
        "four_component_classification",
    };
    const auto code = static_cast<std::size_t>(workflow);
    // The bound is tested before the read: the table has 19 slots, so code 18 gives the last name
    // and 19 gives null.
    return code < sizeof(kNames) / sizeof(kNames[0]) ? kNames[code] : nullptr;
}

}  // namespace tarn::backend
