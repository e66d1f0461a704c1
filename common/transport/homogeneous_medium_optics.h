#pragma once
// The optics of homogeneous media (such as water) along a path: their
// absorption, scattering, asymmetry and emitted source per band, read from
// the scene's spectral parameters, the Henyey-Greenstein phase function and
// its sampling, and the free path in one band. Plain functions: no
// allocation, no throw.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/transport/active_turbid_media.h"
#include "common/transport/turbid_scene_tables.h"

namespace tarn::transport {

// Coefficients per unit length of a set of homogeneous media in one band.
struct HomogeneousCoefficients {
    float extinction = 0.0f;  // absorption + scattering
    float scattering = 0.0f;
    float source = 0.0f;
};

// A homogeneous medium's coefficient blocks in the spectral table, from its
// offset on, one value per band each.
enum class HomogeneousBlock : int32_t { absorption = 0, scattering = 1, asymmetry = 2, source = 3 };

// The block's value for `band` (0 for a medium outside the table or an index
// outside the spectral table).
TARN_HOST_DEVICE inline float homogeneous_coefficient(const TurbidSceneTables& t, int32_t medium,
                                                      HomogeneousBlock block, int32_t band) noexcept {
    const OpticalTurbidMediumData* m = t.medium(medium);
    if (m == nullptr) return 0.0f;
    return t.spectral_value(static_cast<int64_t>(m->homogeneous_spectral_offset) +
                            static_cast<int64_t>(block) * t.bands + band);
}

// The sums over the media of `active` in `band`.
TARN_HOST_DEVICE inline HomogeneousCoefficients sum_homogeneous_coefficients(const TurbidSceneTables& t,
                                                                             const ActiveTurbidMedia& active,
                                                                             int32_t band) noexcept {
    HomogeneousCoefficients s;
    for (int32_t k = 0; k < active.count; ++k) {
        const int32_t m = active.medium_ids[k];
        const float absorption = homogeneous_coefficient(t, m, HomogeneousBlock::absorption, band);
        const float scattering = homogeneous_coefficient(t, m, HomogeneousBlock::scattering, band);
        s.extinction += absorption + scattering;
        s.scattering += scattering;
        s.source += homogeneous_coefficient(t, m, HomogeneousBlock::source, band);
    }
    return s;
}

TARN_HOST_DEVICE inline float henyey_greenstein(float g, float mu) noexcept {
    const float x = 1.0f + g * g - 2.0f * g * mu;
    return (1.0f - g * g) / (4.0f * kPi * x * std::sqrt(x));
}

// Cosine to the old direction drawn from the Henyey-Greenstein phase of g
// with the uniform u (exact for g = 0: 2u - 1).
TARN_HOST_DEVICE inline float sample_henyey_greenstein(float g, float u) noexcept {
    const float t = 2.0f * std::min(std::max(u, 0.0f), 1.0f) - 1.0f;
    const float c = ((((t * t - 1.0f) * g + 2.0f * t) * g + t * t + 3.0f) * g + 2.0f * t) /
                    (2.0f * (g * t + 1.0f) * (g * t + 1.0f));
    return std::min(std::max(c, -1.0f), 1.0f);
}

// The phase of the scattering media of `active` in `band` between the path
// and the direction at cosine `mu`, each weighted by its share of the
// scattering `total`.
TARN_HOST_DEVICE inline float homogeneous_phase(const TurbidSceneTables& t,
                                                const ActiveTurbidMedia& active, int32_t band,
                                                float total, float mu) noexcept {
    float phase = 0.0f;
    for (int32_t e = 0; e < active.count; ++e)
        phase += homogeneous_coefficient(t, active.medium_ids[e], HomogeneousBlock::scattering, band) / total *
                 henyey_greenstein(homogeneous_coefficient(t, active.medium_ids[e], HomogeneousBlock::asymmetry, band),
                                   mu);
    return phase;
}

// The asymmetry of the medium that scatters, chosen with `x` (a uniform
// times the total scattering) in proportion to each medium's scattering.
TARN_HOST_DEVICE inline float scattering_asymmetry(const TurbidSceneTables& t,
                                                   const ActiveTurbidMedia& active, int32_t band,
                                                   float x) noexcept {
    float g = 0.0f;
    for (int32_t e = 0; e < active.count; ++e) {
        const float scattering = homogeneous_coefficient(t, active.medium_ids[e], HomogeneousBlock::scattering, band);
        if (!(scattering > 0.0f)) continue;
        g = homogeneous_coefficient(t, active.medium_ids[e], HomogeneousBlock::asymmetry, band);
        x -= scattering;
        if (x <= 0.0f) break;
    }
    return g;
}

// The band a path keeps after its first homogeneous scattering, from the
// uniform u.
TARN_HOST_DEVICE inline int32_t hero_band(float u, int32_t bands) noexcept {
    return std::min(static_cast<int32_t>(u * static_cast<float>(bands)), bands - 1);
}

// Free path in media of extinction `extinction` from the uniform u; kRayTMax
// without extinction.
TARN_HOST_DEVICE inline float homogeneous_free_path(float extinction, float u) noexcept {
    return extinction > 0.0f ? -std::log1p(-std::min(u, 0.99999994f)) / extinction : kRayTMax;
}

}  // namespace tarn::transport
