#pragma once
// The per-band absorbed shortwave of a radiation-stage turbid state: either
// empty (no spectral part) or complete.

#include <cfloat>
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

    // All throw std::invalid_argument at the first broken rule. validate is
    // validate_layout (bands and counts) then every flux value; a state's
    // values are checked once, when it enters a state store, and its layout
    // wherever its identity is.
    void validate_bands() const;
    void validate_layout(uint64_t sample_count) const;
    void validate(uint64_t sample_count) const;
    // The refusal of a flux that fails valid_branch_flux.
    [[noreturn]] static void fail_branch_flux();
};

// Finite and non-negative (-0.0 passes, NaN fails).
inline bool valid_branch_flux(float v) { return v >= 0.0f && v <= FLT_MAX; }

}  // namespace tarn::backend
