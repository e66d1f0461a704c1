#pragma once
// The SIF finalisation, whichever backend runs its pass: per element the
// fluorescence yield and, for each selected band, the absorbed energy of
// both faces with the share of the total absorption that drives
// fluorescence. It is a field-program workflow: the scene's contract is
// checked before any work (then the request) and the result names the
// native program. The scene is only read.

#include "common/process/process_backend.h"
#include "common/process/sif_process_request_view.h"
#include "common/process/sif_process_result.h"

namespace tarn::backend {

class SifFinalizationBackend : public ProcessBackend {
public:
    // One pass over every element into the result's columns, sized and
    // zeroed by the driver.
    virtual void finalize_sif_elements(const SifProcessRequestView& request, SifProcessResult& result) = 0;

protected:
    ~SifFinalizationBackend() = default;
};

SifProcessResult finalize_sif_process(SifFinalizationBackend& backend, const SifProcessRequestView& request);

}  // namespace tarn::backend
