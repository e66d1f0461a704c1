#pragma once
// The thermal or SIF source spectra of an assembled turbid field on the
// device (vulkan/shaders/turbid/turbid_observation_source.comp, pinned): one
// submission places the samples in their cells, sums their emission per
// cell, orientation bin and band in the processor's order and writes the
// leaf-area means into the field's front and back buffers.

#include <cstdint>
#include <string>
#include <vector>

#include "vulkan/device/buffer.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

struct TurbidObservationSourcePushConstants {
    uint32_t mode;
    uint32_t kind;  // 1 thermal, 2 SIF
    uint32_t sample_count;
    uint32_t cell_count;
    uint32_t band_count;
    uint32_t excitation_count;
    uint32_t owner_count;
    float static_yield_override;
};
static_assert(sizeof(TurbidObservationSourcePushConstants) == 32);

// What one source computation reads beside the device buffers.
struct TurbidObservationSourceInputs {
    uint32_t kind = 0;
    uint32_t sample_count = 0;
    uint32_t owner_count = 0;
    uint32_t cell_count = 0;          // produced cells
    std::vector<float> bands;         // nm
    std::vector<float> emissivity;    // thermal: one, or one per band
    uint32_t excitation_count = 0;    // SIF
    std::vector<float> first_matrix;  // SIF: [band][excitation]
    std::vector<float> second_matrix;
    float static_yield_override = -1.0f;
};

// The inputs refused before any device work: no kind, band, sample or cell
// ("invalid Vulkan Turbid observation source"), an emissivity of neither one
// nor one value per band ("invalid Vulkan thermal emissivity"), SIF matrices
// without excitation bands or not bands x excitation values each ("invalid
// Vulkan SIF source matrices"), all std::invalid_argument; per-(owner, bin,
// band) or per-(cell, bin, band) work past 32 bits ("Vulkan Turbid
// observation source dispatch overflow", std::overflow_error).
void check_turbid_observation_source_inputs(const TurbidObservationSourceInputs& in);

// The buffers one computation reads and writes. The SIF kind reads the
// absorbed spectra of the sunlit and of the shaded leaves (top, then bottom,
// sample_count x excitation bands each); the thermal kind reads neither.
struct TurbidObservationSourceBuffers {
    const Buffer* samples;
    const Buffer* values;
    const Buffer* sunlit_absorbed;
    const Buffer* shaded_absorbed;
    const Buffer* owner_offsets;
    const Buffer* cells;
    const Buffer* owner_bounds;
    const Buffer* bins;
    Buffer* front;  // cells x 32 x bands floats
    Buffer* back;
};

PassLayout turbid_observation_source_layout();

// Fills the front and back buffers. The pipeline is made on first use from
// the pinned kernel at `shader_path` and kept in `pipelines`.
void assemble_turbid_observation_source_vulkan(const VulkanContext& context, PassPipelines& pipelines,
                                               const std::string& shader_path,
                                               const TurbidObservationSourceBuffers& buffers,
                                               const TurbidObservationSourceInputs& in);

}  // namespace tarn::vulkan
