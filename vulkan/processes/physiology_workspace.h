#pragma once
// The device side of the physiology solver for one set of elements: the 29
// Buffers of "physiology.spv" and their descriptor set. The inputs that stay
// fixed (the leaf parameters and, in energy mode, the air and the leaf
// geometry) are taken once, from the request the workspace is made with;
// each run then uploads only APAR, temperature and the absorbed shortwave and
// longwave, so a coupling loop cannot run on another request's parameters.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/process/physiology_request_view.h"
#include "common/process/physiology_result.h"
#include "vulkan/device/buffer.h"
#include "vulkan/device/dispatch_grid.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

class VulkanContext;

// What one run of a workspace takes: the shape and mode it must share with
// the workspace, the arrays that change between runs and the settings of
// the solve. The fixed inputs are not part of it, so no run can bring other
// ones than the workspace holds.
struct PhysiologyRun {
    int32_t n_elements = 0;
    int32_t n_bands = 0;
    bool dynamic_energy_balance = false;
    bool solve_temperature = false;
    bool return_outputs = false;
    backend::RequestBuffer<float> apar;
    backend::RequestBuffer<float> temperature;
    backend::RequestBuffer<float> absorbed_shortwave;  // energy mode only
    backend::RequestBuffer<float> absorbed_longwave;
    int32_t max_iterations = 0;
    float tolerance = 0.0f;

    static PhysiologyRun of(const backend::PhysiologyRequestView& request);
};

class PhysiologyVulkanWorkspace {
public:
    // `fixed` is a validated request; its shape and energy mode bind every run.
    PhysiologyVulkanWorkspace(const VulkanContext& context, const PassPipelines& pipelines,
                              const backend::PhysiologyRequestView& fixed);

    // One dispatch with the workspace's fixed inputs. Fills `result`:
    // converged always, the temperature in energy mode, the leaf outputs
    // (and in energy mode the energy terms) when the run asks for them; other
    // columns keep what they hold. A refused run leaves the workspace usable.
    void execute(const PhysiologyRun& run, backend::PhysiologyResult& result);

    // Whether `request` reads its fixed inputs from the arrays this
    // workspace was made from.
    bool takes_fixed_inputs_of(const backend::PhysiologyRequestView& request) const;

    uint64_t n_elements() const noexcept { return n_; }
    uint64_t n_apar() const noexcept { return n_apar_; }
    bool energy_mode() const noexcept { return energy_mode_; }
    const Buffer& buffer(std::size_t binding) const { return buffers_.at(binding); }
    DispatchGrid last_grid() const noexcept { return last_grid_; }

private:
    const VulkanContext& context_;
    const PassPipelines& pipelines_;
    uint64_t n_ = 0;
    uint64_t n_apar_ = 0;
    bool energy_mode_ = false;
    std::vector<const float*> fixed_arrays_;
    std::vector<Buffer> buffers_;
    std::optional<PassDescriptorSet> set_;
    DispatchGrid last_grid_;
};

}  // namespace tarn::vulkan
