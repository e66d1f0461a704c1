#pragma once
// The device assembly of a turbid field (vulkan/shaders/turbid/
// turbid_field_assemble.comp, pinned): one submission keys, sorts and splits
// the samples of every owner into cells and fills their orientation bins in
// the resident buffers; the host reads the cells back and checks them.

#include <cstdint>
#include <string>
#include <vector>

#include "common/turbid/turbid_residency_hook.h"
#include "vulkan/device/buffer.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

struct TurbidFieldAssemblePushConstants {
    uint32_t mode;
    uint32_t sample_count;
    uint32_t owner_count;
    uint32_t cell_capacity;
    uint32_t channels[3];
    uint32_t leaf_cap;
    uint32_t reserved0;
    uint32_t step;  // of the sort: pair distance, the top bit for a mirrored step
    uint32_t reserved1;
    uint32_t reserved2;
};
static_assert(sizeof(TurbidFieldAssemblePushConstants) == 48);

// Above this capacity the bin passes (32 invocations per cell) pass 32 bits.
inline constexpr uint32_t kTurbidFieldMaxCellCapacity = 0x7FFFFFF;

// The inputs the assembly refuses before any device work: no owner or no
// sample, owner offsets that are not owners + 1 entries from 0 to the
// samples ("Vulkan Turbid field owner topology contract is inconsistent",
// std::invalid_argument), a capacity above kTurbidFieldMaxCellCapacity
// ("Vulkan Turbid field reduction dispatch product overflow",
// std::overflow_error).
void check_turbid_field_assembly_inputs(const backend::TurbidFieldAssemblyInputs& in);

// The buffers one assembly reads and writes.
struct TurbidFieldAssemblyBuffers {
    const Buffer* samples;
    const Buffer* values;
    const Buffer* owner_offsets;
    Buffer* cells;                // capacity x 24 bytes
    const Buffer* owner_bounds;   // owners x 32 bytes
    Buffer* bins;                 // capacity x 1024 bytes
    Buffer* owner_ranges;         // owners x 16 bytes, zeros
};

PassLayout turbid_field_assemble_layout();

// Assembles the field into `buffers` and returns the produced cells in host
// order with their statistics (TurbidFieldAssemblyOutput). Kernel failures:
// "Vulkan Turbid field depth cannot satisfy its leaf sample cap" and "Vulkan
// Turbid field hard budget cannot hold adaptive topology"
// (std::invalid_argument); output that breaks the layout (cells not back to
// back from each owner's host offset, bad metadata or parents) is a
// std::runtime_error.
// The pipeline is made on first use from the pinned kernel at `shader_path`
// and kept in `pipelines`; a failure there leaves every handle null.
backend::TurbidFieldAssemblyOutput assemble_turbid_field_vulkan(const VulkanContext& context, PassPipelines& pipelines,
                                                                const std::string& shader_path,
                                                                const TurbidFieldAssemblyBuffers& buffers,
                                                                const backend::TurbidFieldAssemblyInputs& in);

}  // namespace tarn::vulkan
