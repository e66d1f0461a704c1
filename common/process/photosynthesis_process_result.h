#pragma once
// Per-element columns of the static photosynthesis process, with their
// provenance. Sunlit and shaded leaves are mixed by the sunlit fraction.

#include <cstdint>
#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::backend {

struct PhotosynthesisProcessResult {
    uint32_t fingerprint_schema_version = 0;
    std::vector<float> temperature;  // K
    std::vector<float> an;           // umol m-2 s-1
    std::vector<float> gs;
    std::vector<float> phi_f;  // 0 where the material does not fluoresce
    std::vector<float> apar;   // umol m-2 s-1, the photosynthetic share
    std::vector<float> apar_total;
    std::vector<uint8_t> active_mask;
    std::vector<uint8_t> converged;  // both leaves
    std::vector<float> temperature_sunlit;
    std::vector<float> temperature_shaded;
    std::vector<float> sunlit_fraction;
    std::vector<float> apar_sunlit;
    std::vector<float> apar_shaded;
    std::vector<float> apar_total_sunlit;
    std::vector<float> apar_total_shaded;
    std::vector<float> an_sunlit;
    std::vector<float> an_shaded;
    std::vector<uint8_t> formulation;  // 255 for an inactive element
    std::vector<uint64_t> environment_fingerprint;
    ExecutionRecord execution;
};

}  // namespace tarn::backend
