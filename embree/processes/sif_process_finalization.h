#pragma once
// The SIF finalisation on the processor: its pass over the elements on the
// worker threads, and the entry point the bindings call.

#include "common/process/sif/sif_process_finalization.h"
#include "embree/processes/cpu_process_backend.h"

namespace tarn::embree {

class CpuSifFinalization final : public CpuProcessBackend<backend::SifFinalizationBackend> {
public:
    explicit CpuSifFinalization(const EmbreeSceneManager& scene) : CpuProcessBackend(scene, nullptr) {}

    void finalize_sif_elements(const backend::SifProcessRequestView& view, backend::SifProcessResult& r) override;
};

// Contract failures are std::runtime_error ("Field program requirement
// mismatch: ..."); the view is validated after the contract.
backend::SifProcessResult finalize_sif_process(const EmbreeSceneManager& scene,
                                               const backend::SifProcessRequestView& view);

}  // namespace tarn::embree
