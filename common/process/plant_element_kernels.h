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
    // request asks for it: the energy columns are sized only then).
    virtual void solve_physiology_elements(const PhysiologyRequestView& request, PhysiologyResult& result) = 0;
    // Every active element's absorbed PAR; inactive elements keep zeros.
    virtual void absorbed_par_elements(const AbsorbedParRequestView& request, AbsorbedParResult& result) = 0;
    virtual void static_photosynthesis_elements(const PhotosynthesisProcessRequestView& request,
                                                PhotosynthesisProcessResult& result) = 0;

protected:
    ~PlantElementKernels() = default;
};

}  // namespace tarn::backend
