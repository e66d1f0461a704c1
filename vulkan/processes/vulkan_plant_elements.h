#pragma once
// The plant element passes on a Vulkan device: the physiology solver's
// dispatch over a workspace, and the photosynthesis process kernel for
// static photosynthesis and absorbed PAR. The drivers in common/process/
// check the requests, size the results and name the executors.

#include <optional>

#include "common/process/plant_element_kernels.h"
#include "vulkan/processes/physiology_workspace.h"
#include "vulkan/processes/vulkan_process_backend.h"

namespace tarn::vulkan {

class VulkanPlantElements final : public VulkanProcessBackend<backend::PlantElementKernels> {
public:
    // `keep_workspace`: the physiology runs of one coupled process share one
    // workspace, made from the first run's request and remade only for a
    // request with other fixed inputs.
    VulkanPlantElements(VulkanSceneManager& scene, bool keep_workspace)
        : VulkanProcessBackend(scene), keep_workspace_(keep_workspace) {}

    backend::FieldProgramSelection check_field_program_contract() override;
    void solve_physiology_elements(const backend::PhysiologyRequestView& request,
                                   backend::PhysiologyResult& result) override;
    void absorbed_par_elements(const backend::AbsorbedParRequestView& request,
                               backend::AbsorbedParResult& result) override;
    void static_photosynthesis_elements(const backend::PhotosynthesisProcessRequestView& request,
                                        backend::PhotosynthesisProcessResult& r) override;

private:
    void ensure_photosynthesis_pipeline();

    bool keep_workspace_;
    std::optional<PhysiologyVulkanWorkspace> workspace_;
};

}  // namespace tarn::vulkan
