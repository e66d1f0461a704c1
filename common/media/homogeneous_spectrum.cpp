/*
 * Resamples three coefficient tables onto the requested wavelengths and adds a thermal source at
 * each. Temperature, grid and tables are checked before any output is built; each requested
 * wavelength is checked as the loop reaches it. One binary search per wavelength yields a grid
 * index that all three tables share. A failure throws, so no partly filled result is returned.
 */
#include "common/media/homogeneous_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "common/illumination/planck_radiance.h"
#include "common/validation/emitting_temperatures.h"

namespace tarn::medium {
namespace {

void check_table(const std::vector<float>& table, std::size_t grid_size, bool anisotropy) {
    // The empty test is needed on its own, because an empty table would otherwise match the size
    // of an empty grid.
    if (table.empty() || (table.size() != 1 && table.size() != grid_size))
        throw std::invalid_argument("spectral coefficients require explicit matching wavelengths");
    for (float v : table) {
        const bool ok = anisotropy ? (std::isfinite(v) && std::fabs(v) < 1.0f) : (std::isfinite(v) && v >= 0.0f);
        if (!ok) throw std::invalid_argument("invalid homogeneous spectral coefficient");
    }
}

// Linear interpolation on the grid; `i` is the first grid index with
// grid[i] >= lambda, and lambda is known to lie within the grid.
float sample_table(const std::vector<float>& table, const std::vector<float>& grid, std::size_t i, float lambda) {
    // Answered before the grid is touched, since the grid may be empty for a constant table.
    if (table.size() == 1) return table[0];
    // Here lambda equals grid[0], as smaller values were refused earlier; going on would make i -
    // 1 wrap around.
    if (i == 0) return table[0];
    // With grid 400, 500 and lambda 425, i is 1 and t is 0.25, so table values 2 and 6 give 0.75 *
    // 2 + 0.25 * 6 = 3.
    const float t = (lambda - grid[i - 1]) / (grid[i] - grid[i - 1]);
    return (1.0f - t) * table[i - 1] + t * table[i];
}

}  // namespace

HomogeneousSpectrum compile_homogeneous_spectrum(const std::vector<float>& grid_nm,
                                                 const std::vector<float>& absorption,
                                                 const std::vector<float>& scattering,
                                                 const std::vector<float>& anisotropy,
                                                 const std::vector<float>& requested_nm, float temperature_k) {
    if (!std::isfinite(temperature_k) || !(temperature_k >= 0.0f))
        throw std::invalid_argument("invalid homogeneous temperature in native precision");
    // Its source is the medium's emission: one rule with every other temperature that emits.
    if (hotter_than_emits(temperature_k))
        validation::refuse_hotter_than_emits("homogeneous medium temperature_k", temperature_k);
    if (requested_nm.empty()) throw std::invalid_argument("empty requested wavelengths");
    for (std::size_t i = 0; i < grid_nm.size(); ++i) {
        const float w = grid_nm[i];
        // Strict increase keeps the divisor in sample_table from being zero and gives the binary
        // search its sorted input.
        if (!std::isfinite(w) || !(w > 0.0f) || (i > 0 && !(w > grid_nm[i - 1])))
            throw std::invalid_argument("wavelength grid must increase strictly in nm");
    }
    check_table(absorption, grid_nm.size(), false);
    check_table(scattering, grid_nm.size(), false);
    check_table(anisotropy, grid_nm.size(), true);

    const std::size_t m = requested_nm.size();
    HomogeneousSpectrum out;
    out.values.assign(4 * m, 0.0f);
    for (std::size_t k = 0; k < m; ++k) {
        const float lambda = requested_nm[k];
        // With an empty grid only the finite and positive tests apply, as constant tables hold at
        // every wavelength.
        const bool outside =
            !std::isfinite(lambda) || !(lambda > 0.0f) ||
            (!grid_nm.empty() && (lambda < grid_nm.front() || lambda > grid_nm.back()));
        if (outside)
            throw std::invalid_argument("requested wavelength outside medium coverage; no extrapolation performed");
        // The coverage check keeps this index inside a non-empty grid. For an empty grid it is 0
        // and stays unused.
        const std::size_t i =
            static_cast<std::size_t>(std::lower_bound(grid_nm.begin(), grid_nm.end(), lambda) - grid_nm.begin());
        const float a = sample_table(absorption, grid_nm, i, lambda);
        const float s = sample_table(scattering, grid_nm, i, lambda);
        const float g = sample_table(anisotropy, grid_nm, i, lambda);
        float source = 0.0f;
        // A medium that absorbs nothing emits nothing, and at 0 K the source stays 0 without
        // evaluating the Planck function.
        if (a > 0.0f && temperature_k > 0.0f) {
            source = a * planck_radiance(lambda, temperature_k);
            if (!std::isfinite(source)) throw std::invalid_argument("homogeneous source overflows native precision");
        }
        // Two finite terms can still overflow together: 3e38 + 3e38 exceeds the float limit of
        // about 3.4e38.
        const float extinction = a + s;
        if (!std::isfinite(extinction)) throw std::invalid_argument("extinction overflows native precision");
        // With m = 3 and k = 1 the four values land at indices 1, 4, 7 and 10.
        out.values[k] = a;
        out.values[m + k] = s;
        out.values[2 * m + k] = g;
        out.values[3 * m + k] = source;
        out.max_extinction = std::max(out.max_extinction, extinction);
        out.max_scattering = std::max(out.max_scattering, s);
    }
    return out;
}

}  // namespace tarn::medium
