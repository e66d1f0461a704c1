/*
 * Turns spectral response functions into a dense weight table and applies it to rows of spectra.
 * compile_srf_weights checks the simulation grid once, then compile_band validates each band,
 * resamples its response onto that grid and writes one normalised row of the table.
 * apply_srf_weights then needs only the table and the values, whose columns must follow the
 * simulation grid the table was compiled for. Failed checks surface as exceptions, so a table is
 * returned only when every band passed.
 */
#include "common/sensors/spectral_response_integration.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "common/validation/request_validators.h"

namespace tarn::sensor {
namespace {

[[noreturn]] void fail(const std::string& message) { throw std::invalid_argument(message); }

// Element by element: the finite-positive test of a value, then its order
// against its predecessor.
void check_wavelength_grid(const std::vector<float>& grid, const char* name) {
    if (grid.empty()) fail(std::string(name) + " wavelengths cannot be empty");
    for (std::size_t i = 0; i < grid.size(); ++i) {
        if (!std::isfinite(grid[i]) || !(grid[i] > 0.0f)) fail(std::string(name) + " wavelengths must be finite and positive");
        // Strict order keeps the interpolation divisor above zero and gives lower_bound the sorted
        // input it needs.
        if (i > 0 && !(grid[i] > grid[i - 1])) fail(std::string(name) + " wavelengths must be strictly increasing");
    }
}

// The response at `lambda`, 0 outside the SRF's wavelength range.
float resample_response(const std::vector<float>& wl, const std::vector<float>& resp, float lambda) {
    if (lambda < wl.front() || lambda > wl.back()) return 0.0f;
    // The range test above guarantees that j is a valid index, and past the exact-hit return j is
    // at least 1, so j - 1 exists. Samples 0.2 at 500 and 0.6 at 510 give t = 0.5 and a response
    // of 0.4 at 505.
    const std::size_t j = static_cast<std::size_t>(std::lower_bound(wl.begin(), wl.end(), lambda) - wl.begin());
    if (wl[j] == lambda || j == 0) return resp[j];
    const float t = (lambda - wl[j - 1]) / (wl[j] - wl[j - 1]);
    return (1.0f - t) * resp[j - 1] + t * resp[j];
}

void compile_band(const std::vector<float>& sim, const std::vector<float>& wl, const std::vector<float>& resp,
                  float* row) {
    check_wavelength_grid(wl, "SRF");
    if (resp.size() != wl.size()) fail("each SRF response must match its wavelength count");
    if (wl.size() < 2) fail("each SRF requires at least two wavelength samples");
    bool any_positive = false;
    for (float r : resp) {
        if (!std::isfinite(r) || !(r >= 0.0f)) fail("SRF responses must be finite and non-negative");
        any_positive = any_positive || r > 0.0f;
    }
    if (!any_positive) fail("each SRF response must contain a positive value");

    // Float endpoints of a band given in nm are trusted to about 2^-20 relative.
    const float extent = std::max(std::fabs(wl.front()), std::fabs(wl.back()));
    // For an SRF ending at 700 nm tol is about 0.00067 nm, so a simulation grid ending at 699.9995
    // still covers it.
    const float tol = extent > 1.0f ? 9.5367431640625e-7f * extent : 9.5367431640625e-7f;
    if (sim.front() > wl.front() + tol || wl.back() - tol > sim.back())
        fail("simulation wavelengths must cover every SRF domain");

    const std::size_t w = sim.size();
    std::vector<float> r(w);
    for (std::size_t k = 0; k < w; ++k) r[k] = resample_response(wl, resp, sim[k]);

    // A single wavelength has no interval and hence no trapezoid area, so its weight is normalised
    // by the response itself and comes out as 1 up to rounding.
    if (w == 1) {
        if (!(r[0] > 0.0f) || !std::isfinite(r[0])) fail("SRF has zero overlap with simulation wavelengths");
        row[0] = r[0] * (1.0f / r[0]);
        return;
    }
    std::vector<double> weight(w);
    double area = 0.0;
    for (std::size_t l = 0; l < w; ++l) {
        // Each point owns half of the interval on either side, and the end points have only one.
        // The weights therefore add up to area, which is summed interval by interval. A flat
        // response of 1 on 500, 510, 530 gives weights 5, 15, 10 and area 30, hence 1/6, 1/2, 1/3.
        const double before = l > 0 ? static_cast<double>(sim[l]) - sim[l - 1] : 0.0;
        const double after = l + 1 < w ? static_cast<double>(sim[l + 1]) - sim[l] : 0.0;
        weight[l] = 0.5 * r[l] * (before + after);
        if (l > 0) area += 0.5 * (static_cast<double>(r[l - 1]) + r[l]) * before;
    }
    // A narrow SRF lying wholly between two simulation points resamples to zero everywhere and is
    // refused here, before the division.
    if (!(area > 0.0) || !std::isfinite(area)) fail("SRF has zero overlap with simulation wavelengths");
    const double inv_area = 1.0 / area;
    for (std::size_t l = 0; l < w; ++l) row[l] = static_cast<float>(weight[l] * inv_area);
}

}  // namespace

SrfWeightTable compile_srf_weights(const std::vector<float>& simulation_wavelengths,
                                   const std::vector<std::vector<float>>& band_wavelengths,
                                   const std::vector<std::vector<float>>& band_responses) {
    check_wavelength_grid(simulation_wavelengths, "simulation");
    if (band_wavelengths.empty() || band_wavelengths.size() != band_responses.size())
        fail("SRF wavelength and response band lists must be non-empty and have equal lengths");
    SrfWeightTable table;
    table.bands = band_wavelengths.size();
    table.wavelengths = simulation_wavelengths.size();
    table.weights.assign(table.bands * table.wavelengths, 0.0f);
    for (std::size_t b = 0; b < table.bands; ++b) {
        compile_band(simulation_wavelengths, band_wavelengths[b], band_responses[b],
                     table.weights.data() + b * table.wavelengths);
    }
    return table;
}

void apply_srf_weights(const float* values, std::size_t rows, const SrfWeightTable& table, float* out) {
    if (values == nullptr || out == nullptr) fail("SRF integration buffers cannot be null");
    const std::size_t w = table.wavelengths;
    const std::size_t nb = table.bands;
    if (w == 0 || nb == 0 || table.weights.size() != w * nb) fail("compiled SRF table is invalid");
    const float* weights = table.weights.data();

    // A NaN or infinity would turn every band of its row into NaN (even where
    // its weight is 0), so such input is refused instead of integrated.
    bool finite = true;
#pragma omp parallel for schedule(static) reduction(&& : finite)
    for (std::size_t i = 0; i < rows; ++i) {
        const float* v = values + i * w;
        // An exception must not leave an OpenMP parallel region, so a bad row only clears the
        // flag, which the reduction combines over the threads, and the throw waits until after the
        // loop. Other rows are still integrated, each into its own part of out.
        if (!backend::all_finite(v, w)) {
            finite = false;
            continue;
        }
        float* o = out + i * nb;
        for (std::size_t b = 0; b < nb; ++b) {
            const float* wb = weights + b * w;
            double sum = 0.0;
            for (std::size_t k = 0; k < w; ++k) sum += static_cast<double>(v[k]) * wb[k];
            o[b] = static_cast<float>(sum);
        }
    }
    if (!finite) backend::detail::throw_non_finite("SRF input");
}

}  // namespace tarn::sensor
