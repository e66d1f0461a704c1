#pragma once
// The plant element passes on the processor: each one OpenMP region over the
// elements (for_each_element), every element written by the thread that
// owns it into the columns the driver sized, so the results do not depend on
// the number of threads.

#include "common/process/plant_element_kernels.h"
#include "embree/processes/cpu_process_backend.h"

namespace tarn::embree {

class CpuPlantElements final : public CpuProcessBackend<backend::PlantElementKernels> {
public:
    explicit CpuPlantElements(const EmbreeSceneManager& scene) : CpuProcessBackend(scene, "mesh") {}

    void solve_physiology_elements(const backend::PhysiologyRequestView& request,
                                   backend::PhysiologyResult& result) override;
    // The processor's solver computes every element's outputs in full and
    // returns them whatever the request asks.
    bool leaf_outputs_on_request() const noexcept override { return false; }
    void absorbed_par_elements(const backend::AbsorbedParRequestView& request,
                               backend::AbsorbedParResult& result) override;
    void static_photosynthesis_elements(const backend::PhotosynthesisProcessRequestView& request,
                                        backend::PhotosynthesisProcessResult& r) override;
};

}  // namespace tarn::embree
