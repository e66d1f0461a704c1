// The optics of homogeneous media (such as water) along a path, as the host
// reads them: absorption, scattering, asymmetry and emitted source per band
// from each medium's blocks in the spectral table, their sums over the
// media media, the Henyey-Greenstein phase function and its sampling, the
// hero band and the free path in one band.
//
// Include after turbid_media.glsl and turbid_walk.glsl (the medium table,
// turbid_scene_tables() and turbid_spectral_value()).
#include "math_constants.glsl"

struct HomogeneousCoefficients {
    float extinction;  // absorption + scattering
    float scattering;
    float source;
};

// The coefficient blocks of a medium, one value per band each, from its
// spectral offset on.
const int kHomogeneousAbsorption = 0;
const int kHomogeneousScattering = 1;
const int kHomogeneousAsymmetry = 2;
const int kHomogeneousSource = 3;

// 0 for a medium outside the table or an index outside the spectral table.
float homogeneous_coefficient(int medium, int block, int band) {
    if (!medium_in_table(medium)) return 0.0;
    return turbid_spectral_value(medium_spectral_offset(medium) + block * turbid_scene_tables().bands + band);
}

HomogeneousCoefficients sum_homogeneous_coefficients(TurbidMedia media, int band) {
    HomogeneousCoefficients s;
    s.extinction = 0.0;
    s.scattering = 0.0;
    s.source = 0.0;
    for (int k = 0; k < media.count; ++k) {
        const int m = media.medium_ids[k];
        const float absorption = homogeneous_coefficient(m, kHomogeneousAbsorption, band);
        const float scattering = homogeneous_coefficient(m, kHomogeneousScattering, band);
        s.extinction += absorption + scattering;
        s.scattering += scattering;
        s.source += homogeneous_coefficient(m, kHomogeneousSource, band);
    }
    return s;
}

float henyey_greenstein(float g, float mu) {
    const float x = 1.0 + g * g - 2.0 * g * mu;
    return (1.0 - g * g) / (4.0 * kPi * x * sqrt(x));
}

// Cosine to the old direction drawn from the phase of asymmetry g with the
// uniform u (exact for g = 0: 2u - 1).
float sample_henyey_greenstein(float g, float u) {
    const float t = 2.0 * min(max(u, 0.0), 1.0) - 1.0;
    const float c = ((((t * t - 1.0) * g + 2.0 * t) * g + t * t + 3.0) * g + 2.0 * t) /
                    (2.0 * (g * t + 1.0) * (g * t + 1.0));
    return min(max(c, -1.0), 1.0);
}

// The phase of the scattering media of `media` in `band` at cosine `mu`,
// each weighted by its share of the scattering `total`.
float homogeneous_phase(TurbidMedia media, int band, float total, float mu) {
    float phase = 0.0;
    for (int e = 0; e < media.count; ++e)
        phase += homogeneous_coefficient(media.medium_ids[e], kHomogeneousScattering, band) / total *
                 henyey_greenstein(homogeneous_coefficient(media.medium_ids[e], kHomogeneousAsymmetry, band), mu);
    return phase;
}

// The asymmetry of the medium that scatters, chosen with `x` (a uniform
// times the total scattering) in proportion to each medium's scattering.
float scattering_asymmetry(TurbidMedia media, int band, float x) {
    float g = 0.0;
    for (int e = 0; e < media.count; ++e) {
        const float scattering = homogeneous_coefficient(media.medium_ids[e], kHomogeneousScattering, band);
        if (!(scattering > 0.0)) continue;
        g = homogeneous_coefficient(media.medium_ids[e], kHomogeneousAsymmetry, band);
        x -= scattering;
        if (x <= 0.0) break;
    }
    return g;
}

// The band a path keeps after its first homogeneous scattering.
int hero_band(float u, int bands) { return min(int(u * float(bands)), bands - 1); }

// -log(1 - u) without losing small u.
float minus_log_one_minus(float u) {
    return u < 1e-4 ? u * (1.0 + u * (0.5 + u / 3.0)) : -log(1.0 - u);
}

// Free path in media of extinction `extinction` from the uniform u; kRayTMax
// without extinction.
float homogeneous_free_path(float extinction, float u) {
    return extinction > 0.0 ? minus_log_one_minus(min(u, 0.99999994)) / extinction : kRayTMax;
}
