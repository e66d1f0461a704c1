#pragma once
// The turbid process driver's backend on a Vulkan scene: the radiation state
// is formed on the device over the committed domain's samples, the static
// physiology solved there from the radiation state's device values; the
// commit is the shared one, into the scene's residency.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/turbid/processes/turbid_process_backend.h"
#include "vulkan/processes/vulkan_process_backend.h"

namespace tarn::vulkan {

class VulkanTurbidProcessBackend : public VulkanProcessBackend<backend::TurbidProcessBackend> {
public:
    // `domain`: the contract's domain, which on Vulkan follows the scene's
    // media (a scene without them is refused by the process). `shaders`:
    // the process's artifact, the files beside the trace shader it runs.
    VulkanTurbidProcessBackend(VulkanSceneManager& scene, const char* domain,
                               std::vector<std::string> shaders = {"turbid_leaf_rrt.spv",
                                                                   "turbid_radiation_assemble.spv"});

    const char* backend_name() const override { return "Vulkan"; }
    bool is_built() const override;
    std::size_t optical_turbid_media() const override;
    std::size_t instance_count() const override;
    const backend::TurbidDomainStorage& turbid_domains() const override;
    const backend::TurbidStateStorage& turbid_states() const override;
    // The artifact's identity is taken whether or not the host set
    // requirements, so a missing shader is refused before any work.
    void prepare_field_program_contract() override;
    backend::FieldProgramSelection check_field_program_contract() override;
    backend::TurbidRadiationTrace trace_turbid_radiation(const backend::TurbidDomainStorage::Resident& resident,
                                                         const backend::OwnedTurbidRadiationRequest& request,
                                                         backend::TurbidRadiationOwnerTransport owners) const override;
    // Over the radiation state's device values; a state without them is a
    // std::runtime_error.
    void run_static_physiology_kernel(backend::TurbidStaticPhysiologyAssembly& assembly) const override;
    // The leaf longwave transport from host arrays.
    backend::TurbidLeafRRTResult trace_leaf_rrt(const requests::LeafRRTRequest& request) const override;
    // The passes keep the samples on the device between them.
    std::unique_ptr<backend::TurbidCouplingPasses> coupling_passes(
        backend::TurbidEnergyBalanceCoupling& coupling) const override;
    void commit_turbid_states(backend::TurbidStateStorage&& states) override;
    // The new state's entry takes the Buffers its stage wrote on the device.
    void commit_staged_turbid_states(backend::TurbidStateStorage&& states,
                                     backend::TurbidStagedDeviceState&& device) override;

private:
    std::vector<std::string> shaders_;
    std::string source_identity_;
};

// The static physiology's backend: its artifact is its one shader.
class VulkanTurbidStaticPhysiologyBackend final : public VulkanTurbidProcessBackend {
public:
    VulkanTurbidStaticPhysiologyBackend(VulkanSceneManager& scene, const char* domain)
        : VulkanTurbidProcessBackend(scene, domain, {"turbid_physiology_assemble.spv"}) {}
};

// The energy balance's backend: the transport and the element kernels.
class VulkanTurbidEnergyBalanceBackend final : public VulkanTurbidProcessBackend {
public:
    VulkanTurbidEnergyBalanceBackend(VulkanSceneManager& scene, const char* domain)
        : VulkanTurbidProcessBackend(scene, domain, {"turbid_leaf_rrt.spv", "turbid_energy_balance_assemble.spv"}) {}
};

}  // namespace tarn::vulkan
