/*
 * Keeps each shader's binding count and record in one place, so the layout and the code that fills
 * the Buffers and pushes the record agree. The asserts stop the build if an edit moves a checked
 * field.
 */
#pragma once
// The push-constant records and pipeline layouts of the two plant element
// shaders, "physiology.spv" and "photosynthesis_process.spv", as they read
// them: little-endian 32-bit words. Both compute in double precision.

#include <cstddef>
#include <cstdint>

#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

struct PhysiologyPushConstants {
    int32_t n_elements;
    int32_t n_bands;
    int32_t max_iterations;
    float tolerance;
    uint32_t dynamic_energy_balance;
    uint32_t solve_leaf_temperature;
};
// Six 4-byte fields without padding; tolerance, the fourth, starts at 3 * 4 = 12.
static_assert(sizeof(PhysiologyPushConstants) == 24);
static_assert(offsetof(PhysiologyPushConstants, tolerance) == 12 &&
              offsetof(PhysiologyPushConstants, solve_leaf_temperature) == 20);

struct PhotosynthesisProcessPushConstants {
    int32_t n_elements;
    int32_t n_bands;
    int32_t max_iterations;
    float tolerance;
    float co2;
    float relative_humidity;
    // 1 for absorbed PAR alone, 0 when a photosynthesis request is given.
    uint32_t extraction_only;
    float pressure;
    float oxygen;
    float vapor_pressure;
};
static_assert(sizeof(PhotosynthesisProcessPushConstants) == 40);
static_assert(offsetof(PhotosynthesisProcessPushConstants, extraction_only) == 24 &&
              offsetof(PhotosynthesisProcessPushConstants, vapor_pressure) == 36);

// A change here must go with the code that pushes the Buffers, which fills exactly this many
// bindings in order.
inline constexpr uint32_t kPhysiologyBindings = 29;
inline constexpr uint32_t kPhotosynthesisProcessBindings = 40;

inline PassLayout physiology_layout() {
    return {{"physiology"}, false, kPhysiologyBindings, sizeof(PhysiologyPushConstants)};
}

inline PassLayout photosynthesis_process_layout() {
    return {{"photosynthesis process"}, false, kPhotosynthesisProcessBindings,
            sizeof(PhotosynthesisProcessPushConstants)};
}

}  // namespace tarn::vulkan
