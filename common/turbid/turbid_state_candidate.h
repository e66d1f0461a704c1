#pragma once
// A staged turbid state offered for publication into a state store.

#include <cstdint>
#include <vector>

#include "common/turbid/turbid_radiation_spectrum.h"
#include "common/turbid/turbid_state_fields.h"
#include "common/turbid/turbid_state_token.h"

namespace tarn::backend {

// Per-sample vectors follow the resident's accepted samples. Publication
// takes the vectors over.
struct TurbidStateCandidate {
    std::vector<float> p_sun;
    TurbidStateFieldValues sunlit;
    TurbidStateFieldValues shaded;
    TurbidRadiationSpectrum spectrum;
    turbid::TurbidWorkflowStage stage = turbid::TurbidWorkflowStage::kGeneric;
    uint64_t workflow_revision = 1;
    std::vector<uint8_t> owner_formulations;  // one per owner (static physiology)
    uint64_t scientific_fingerprint = 0;
};

}  // namespace tarn::backend
