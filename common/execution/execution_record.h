#pragma once
// Provenance of a native result: which backend, workflow and executor
// produced it, which field-program artifact was selected, and timings.
// A plain value held inside each native result record.

#include <cstdint>
#include <string>

namespace tarn::backend {

enum class ExecutionBackend : uint8_t { optix = 0, vulkan = 1, embree = 2 };

// Code 11 is deliberately unassigned.
enum class ExecutionWorkflow : uint8_t {
    optical_backward = 0,
    optical_forward = 1,
    optical_flux = 2,
    optical_brf = 3,
    radiation_field_process = 4,
    physiology_solver = 5,
    photosynthesis_process_static = 6,
    absorbed_par_extraction = 7,
    photosynthesis_process_dynamic = 8,
    photosynthesis_process = 9,
    energy_balance_process = 10,
    sif_process_finalization = 12,
    sif_source_assembly = 13,
    lidar_point_cloud = 14,
    lidar_waveform = 15,
    passive_microwave = 16,
    active_microwave = 17,
    four_component_classification = 18,
};

struct ExecutionRecord {
    ExecutionBackend backend = ExecutionBackend::embree;
    ExecutionWorkflow workflow = ExecutionWorkflow::optical_backward;
    std::string executor;
    bool native = false;
    // Either all four filled (the executor ran the field-program contract) or all empty.
    std::string field_program_profile;
    std::string field_program_key;
    std::string field_program_requirements;
    std::string field_program_source_sha256;
    // Negative: not reported.
    double pipeline_create_jit_seconds = -1.0;
    double dispatch_seconds = -1.0;
};

}  // namespace tarn::backend
