#pragma once
// The passes that solve the leaves of a resident turbid domain on the
// device, one invocation per sample: the static physiology
// (turbid_physiology_assemble.comp) and the energy-balance element kernels
// (turbid_energy_balance_assemble.comp). Each keeps its pipeline and a
// workspace of Buffer slots, made on first use.

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "vulkan/device/buffer.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

struct TurbidPhysiologyAssemblePushConstants {
    uint32_t n_samples;
    uint32_t n_owners;
    uint32_t max_iterations;
    float tolerance;
};
static_assert(sizeof(TurbidPhysiologyAssemblePushConstants) == 16);

// One static-physiology owner's record as the shader reads it.
struct GpuTurbidStaticPhysiologyOwner {
    float vcmax25, jmax25, rd25, ball_berry_slope, ball_berry_intercept, quantum_yield;
    uint32_t active, fluorescent;
    float temperature_sunlit, temperature_shaded;
    uint32_t formulation;
};
static_assert(sizeof(GpuTurbidStaticPhysiologyOwner) == 44);

struct TurbidEnergyBalanceAssemblePushConstants {
    uint32_t n_samples;
    uint32_t n_owners;
    uint32_t mode;  // 0 solve, 1 close, 2 gather longwave, 3 fold, 4 emit
    float air_temperature;
    float vapor_pressure;
    uint32_t newton_max_iterations;
    float newton_tolerance;
    float damping;
    float convergence_tolerance;
    uint32_t n_instances;  // the scene's: the instance radiance Buffer may hold more values
};
static_assert(sizeof(TurbidEnergyBalanceAssemblePushConstants) == 40);

// One energy-balance owner's record: the request's, `active` a word.
struct GpuTurbidEnergyBalanceOwner {
    int32_t transport_medium_id, transport_instance_id;
    uint32_t active;
    float emissivity, sidedness, leaf_width, stomata_sides, sensible_derivative, latent_coefficient, ground_heat,
        ground_heat_fraction;
};
static_assert(sizeof(GpuTurbidEnergyBalanceOwner) == 44);

class TurbidSamplePass {
public:
    // `name` opens the pass's messages ("turbid physiology assemble").
    TurbidSamplePass(const VulkanContext& context, const char* name, const char* shader_file, uint32_t bindings,
                     uint32_t push_bytes, uint32_t slots);

    // The pipeline when missing, from the shader beside `trace_shader`.
    void ensure(const std::string& trace_shader);
    // Records the pass over `items` (one group also for none): push,
    // dispatch, and the barrier that makes its writes visible to the next
    // dispatch and to the host.
    template <class Push>
    void record(VkCommandBuffer cmd, const PassDescriptorSet& set, const Push& push, uint64_t items) const {
        record_bytes(cmd, set, &push, sizeof push, items);
    }

    PassPipelines& pipelines() noexcept { return pipelines_; }
    const PassPipelines& pipelines() const noexcept { return pipelines_; }
    Buffer& slot(uint32_t index) { return slots_.at(index); }
    // The slot grown to `bytes` (at least 4).
    Buffer& grow(uint32_t index, uint64_t bytes);
    template <class T>
    void put(uint32_t index, const T* values, uint64_t count) {
        grow(index, count * sizeof(T)).upload(values, count * sizeof(T));
    }

private:
    void record_bytes(VkCommandBuffer cmd, const PassDescriptorSet& set, const void* push, uint32_t bytes,
                      uint64_t items) const;

    PassPipelines pipelines_;
    const char* shader_file_;
    std::vector<Buffer> slots_;
};

}  // namespace tarn::vulkan
