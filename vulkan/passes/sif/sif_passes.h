#pragma once
// The three SIF passes' pipeline layouts and push-constant records, as their
// shaders read them: little-endian 32-bit words back to back.

#include <cstddef>
#include <cstdint>

#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

struct SifProcessPushConstants {
    int32_t n_elements;
    int32_t n_bands;
    int32_t n_selected_bands;
    int32_t has_element_phi_f;         // 1: binding 8 holds the yields to use
    int32_t has_absorption_partition;  // 1: bindings 2 to 4 hold the partition
};
static_assert(sizeof(SifProcessPushConstants) == 20);
static_assert(offsetof(SifProcessPushConstants, n_bands) == 4 &&
              offsetof(SifProcessPushConstants, n_selected_bands) == 8 &&
              offsetof(SifProcessPushConstants, has_element_phi_f) == 12 &&
              offsetof(SifProcessPushConstants, has_absorption_partition) == 16);

struct SifSourceAssemblyPushConstants {
    uint32_t phase;  // 0 to 3, the dispatch being run
    int32_t n_instances;
    int32_t n_samples;
    int32_t n_bands;
    int32_t cell_stride;
    int32_t theta_bins;
    int32_t phi_bins;
};
static_assert(sizeof(SifSourceAssemblyPushConstants) == 28);
static_assert(offsetof(SifSourceAssemblyPushConstants, n_instances) == 4 &&
              offsetof(SifSourceAssemblyPushConstants, n_samples) == 8 &&
              offsetof(SifSourceAssemblyPushConstants, n_bands) == 12 &&
              offsetof(SifSourceAssemblyPushConstants, cell_stride) == 16 &&
              offsetof(SifSourceAssemblyPushConstants, theta_bins) == 20 &&
              offsetof(SifSourceAssemblyPushConstants, phi_bins) == 24);

struct MeshSifSourceAssemblyPushConstants {
    int32_t n_elements;
    int32_t n_materials;
    int32_t n_excitation_bands;
    int32_t n_emission_bands;
};
static_assert(sizeof(MeshSifSourceAssemblyPushConstants) == 16);
static_assert(offsetof(MeshSifSourceAssemblyPushConstants, n_materials) == 4 &&
              offsetof(MeshSifSourceAssemblyPushConstants, n_excitation_bands) == 8 &&
              offsetof(MeshSifSourceAssemblyPushConstants, n_emission_bands) == 12);

// The mesh pass's push range is 20 bytes, of which it pushes the first 16.
inline constexpr uint32_t kMeshSifPushRangeBytes = 20;

// Invocations per workgroup of every SIF shader.
inline constexpr uint32_t kSifGroupSize = 128;

inline PassLayout sif_process_layout() { return {{"SIF process"}, false, 13, sizeof(SifProcessPushConstants)}; }
inline PassLayout sif_source_assembly_layout() {
    return {{"SIF assembly"}, false, 18, sizeof(SifSourceAssemblyPushConstants)};
}
inline PassLayout mesh_sif_source_assembly_layout() { return {{"mesh SIF assembly"}, false, 8, kMeshSifPushRangeBytes}; }

}  // namespace tarn::vulkan
