#pragma once
// The turbid process driver's backend on a Vulkan scene: the radiation state
// is formed on the device over the committed domain's samples; the commit is
// the shared one, into the scene's residency.

#include <cstddef>

#include "common/turbid/processes/turbid_process_backend.h"
#include "vulkan/processes/vulkan_process_backend.h"

namespace tarn::vulkan {

class VulkanTurbidProcessBackend final : public VulkanProcessBackend<backend::TurbidProcessBackend> {
public:
    // `domain`: the contract's domain, which on Vulkan follows the scene's
    // media (a scene without them is refused by the process).
    VulkanTurbidProcessBackend(VulkanSceneManager& scene, const char* domain);

    const char* backend_name() const override { return "Vulkan"; }
    bool is_built() const override;
    std::size_t optical_turbid_media() const override;
    std::size_t instance_count() const override;
    const backend::TurbidDomainStorage& turbid_domains() const override;
    const backend::TurbidStateStorage& turbid_states() const override;
    backend::FieldProgramSelection check_field_program_contract() override;
    backend::TurbidRadiationTrace trace_turbid_radiation(const backend::TurbidDomainStorage::Resident& resident,
                                                         const backend::OwnedTurbidRadiationRequest& request,
                                                         backend::TurbidRadiationOwnerTransport owners) const override;
    // The leaf transport from host arrays and the sample kernels of the
    // physiology and energy-balance processes are not on this backend yet:
    // std::logic_error.
    backend::TurbidLeafRRTResult trace_leaf_rrt(const requests::LeafRRTRequest& request) const override;
    void run_static_physiology_kernel(backend::TurbidStaticPhysiologyAssembly& assembly) const override;
    void run_coupling_kernel(backend::TurbidEnergyBalanceCoupling& coupling,
                             backend::TurbidCouplingKernel kernel) const override;
    void commit_turbid_states(backend::TurbidStateStorage&& states) override;
};

}  // namespace tarn::vulkan
