#pragma once
// Spectral compilation of a homogeneous participating medium: tabulated
// absorption, scattering and anisotropy resampled onto the simulation's
// wavelengths, plus the medium's thermal emission source. Refuses to
// extrapolate beyond the tables.

#include <vector>

namespace tarn::medium {

struct HomogeneousSpectrum {
    // Four blocks of M values (M = requested wavelengths): absorption,
    // scattering, anisotropy, emission source; block b, wavelength k at b*M + k.
    std::vector<float> values;
    float max_extinction = 0.0f;  // largest absorption + scattering, 0 if none positive
    float max_scattering = 0.0f;
};

// Each table holds one value (constant over wavelength) or one per grid
// wavelength; an empty grid admits only single-value tables. Temperatures in
// kelvin (from 0 K to the hottest that emits, 1e9 K), wavelengths in nm.
// Throws std::invalid_argument.
HomogeneousSpectrum compile_homogeneous_spectrum(const std::vector<float>& grid_nm,
                                                 const std::vector<float>& absorption,
                                                 const std::vector<float>& scattering,
                                                 const std::vector<float>& anisotropy,
                                                 const std::vector<float>& requested_nm, float temperature_k);

}  // namespace tarn::medium
