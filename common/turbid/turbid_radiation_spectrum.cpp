/*
 * Checks a radiation spectrum in stages: bands first, then array lengths, then flux values. Each
 * stage relies on the one before it. A spectrum without wavelengths passes only if its other
 * arrays are empty as well.
 */
#include "common/turbid/turbid_radiation_spectrum.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

[[noreturn]] void fail_partial() { throw std::invalid_argument("partial resident Turbid radiation spectrum"); }

}  // namespace

void TurbidRadiationSpectrum::validate_bands() const {
    if (wavelengths.empty()) {
        if (!band_widths.empty()) fail_partial();
        return;
    }
    if (wavelengths.size() != band_widths.size()) {
        throw std::invalid_argument("Turbid radiation wavelength/band-width count mismatch");
    }
    // Starting at minus infinity lets the first band pass with any finite wavelength. The strict
    // comparison refuses repeats, so 0.5 followed by 0.5 fails.
    float previous = -std::numeric_limits<float>::infinity();
    for (std::size_t b = 0; b < wavelengths.size(); ++b) {
        const float w = wavelengths[b];
        const float width = band_widths[b];
        if (!(is_finite_float(w) && w > previous && is_finite_float(width) && width > 0)) {
            throw std::invalid_argument("Turbid radiation bands must be finite, increasing, and positive");
        }
        previous = w;
    }
}

void TurbidRadiationSpectrum::fail_branch_flux() {
    throw std::invalid_argument("Turbid radiation branch flux must be finite and non-negative");
}

void TurbidRadiationSpectrum::validate_layout(uint64_t sample_count) const {
    const std::vector<float>* fluxes[] = {&sunlit, &shaded, &sunlit_top, &sunlit_bottom, &shaded_top, &shaded_bottom};
    if (wavelengths.empty()) {
        if (!band_widths.empty()) fail_partial();
        for (const std::vector<float>* flux : fluxes) {
            if (!flux->empty()) fail_partial();
        }
        return;
    }
    validate_bands();
    // The product is checked for overflow before it is compared, as a wrapped value could match a
    // short array. For 100 samples and 3 bands, each flux array must hold 300 values.
    const uint64_t m = checked_size_product(sample_count, wavelengths.size(), "Turbid radiation spectrum");
    require_native_index(m, "Turbid radiation spectrum");
    for (const std::vector<float>* flux : fluxes) {
        if (flux->size() != m) throw std::invalid_argument("Turbid radiation spectral sample count mismatch");
    }
}

void TurbidRadiationSpectrum::validate(uint64_t sample_count) const {
    validate_layout(sample_count);
    for (const std::vector<float>* flux : {&sunlit, &shaded, &sunlit_top, &sunlit_bottom, &shaded_top, &shaded_bottom}) {
        // Failures are gathered with a bitwise OR and tested after the loop, because an early exit
        // would keep the loop from being vectorised.
        int bad = 0;
        const float* v = flux->data();
        const std::size_t count = flux->size();
#pragma omp simd reduction(| : bad)
        for (std::size_t k = 0; k < count; ++k) bad |= !valid_branch_flux(v[k]);
        if (bad != 0) fail_branch_flux();
    }
}

}  // namespace tarn::backend
