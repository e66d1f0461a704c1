#pragma once
// The per-band absorbed shortwave of a radiation-stage turbid state: either
// empty (no spectral part) or complete.

#include <cstdint>
#include <vector>

namespace tarn::backend {

struct TurbidRadiationSpectrum {
    std::vector<float> wavelengths;  // one per band, strictly increasing
    std::vector<float> band_widths;  // one per band, positive
    // Branch fluxes, sample-major: element sample * bands + band.
    std::vector<float> sunlit;  // sunlit branch, both faces
    std::vector<float> shaded;  // shaded branch, both faces
    std::vector<float> sunlit_top;
    std::vector<float> sunlit_bottom;
    std::vector<float> shaded_top;
    std::vector<float> shaded_bottom;

    // Both throw std::invalid_argument at the first broken rule.
    void validate_bands() const;
    void validate(uint64_t sample_count) const;
};

}  // namespace tarn::backend
