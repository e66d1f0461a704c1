#pragma once
// The per-element passes of the plant processes, as a backend runs them: one
// call per pass over all elements of the request, writing into the result's
// columns, which the driver has sized (and zeroed) before the call. Each
// element is computed on its own, so no result depends on how a backend
// splits the work.

#include "common/process/absorbed_par_request_view.h"
#include "common/process/absorbed_par_result.h"
#include "common/process/photosynthesis_process_request_view.h"
#include "common/process/photosynthesis_process_result.h"
#include "common/process/physiology_request_view.h"
#include "common/process/physiology_result.h"
#include "common/process/process_backend.h"

namespace tarn::backend {

class PlantElementKernels : public ProcessBackend {
public:
    // Every element's leaf physiology (with its energy budget when the
    // request asks for it: the temperature column is sized only then, and
    // the leaf outputs and energy terms only when they are returned).
    virtual void solve_physiology_elements(const PhysiologyRequestView& request, PhysiologyResult& result) = 0;
    // Whether the physiology pass returns the leaf outputs (an, gs, ci,
    // phi_f and the energy terms) only when the request asks for them; a
    // pass that always computes them returns them always.
    virtual bool leaf_outputs_on_request() const noexcept { return true; }
    // Every active element's absorbed PAR; inactive elements keep zeros.
    virtual void absorbed_par_elements(const AbsorbedParRequestView& request, AbsorbedParResult& result) = 0;
    virtual void static_photosynthesis_elements(const PhotosynthesisProcessRequestView& request,
                                                PhotosynthesisProcessResult& result) = 0;

protected:
    ~PlantElementKernels() = default;
};

}  // namespace tarn::backend
