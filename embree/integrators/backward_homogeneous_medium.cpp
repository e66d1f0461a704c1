/*
 * Carries a backward path through media with constant coefficients, read from the spectral table
 * and summed over the media active at once. Where nothing scatters, absorb_homogeneous_segment
 * handles every band in closed form. Otherwise sample_homogeneous_free_path reduces the path to
 * one band and draws a distance, and backward_homogeneous_collision adds emission and sunlight
 * there and picks a new direction. The free path has to come first, since it sets the hero band
 * and the coefficient sums the collision divides by.
 */
#include "embree/integrators/backward_homogeneous_medium.h"

#include <algorithm>
#include <cmath>

#include "common/geometry/vector_math.h"
#include "common/sampling/frame.h"
#include "common/transport/turbid_sun_path.h"

namespace tarn::embree {
namespace {

using tarn::product::kEventEmission;
using tarn::product::kEventMedium;

constexpr float kPi = 3.14159265358979f;

// Block k of a homogeneous medium's coefficients in the spectral table:
// 0 absorption, 1 scattering, 2 asymmetry, 3 emitted source. The blocks were
// checked against the table when the render started.
float coefficient(const BackwardContext& c, int32_t medium, int32_t block, int32_t band) noexcept {
    const OpticalTurbidMediumData& m = c.media[medium];
    // With offset 100 and 4 bands, block 2 of band 1 is entry 100 + 2 * 4 + 1 = 109. The sum is
    // made in 64 bits, and an index outside the table reads as 0.
    const int64_t index = static_cast<int64_t>(m.homogeneous_spectral_offset) + static_cast<int64_t>(block) * c.bands + band;
    return index >= 0 && static_cast<std::size_t>(index) < c.table_size ? c.table[index] : 0.0f;
}

HomogeneousCoefficients sum_coefficients(const BackwardContext& c, const transport::ActiveTurbidMedia& a, int32_t band) noexcept {
    HomogeneousCoefficients s;
    for (int32_t k = 0; k < a.count; ++k) {
        const float absorption = coefficient(c, a.medium_ids[k], 0, band);
        const float scattering = coefficient(c, a.medium_ids[k], 1, band);
        s.extinction += absorption + scattering;
        s.scattering += scattering;
        s.source += coefficient(c, a.medium_ids[k], 3, band);
    }
    return s;
}

float henyey_greenstein(float g, float mu) noexcept {
    const float x = 1.0f + g * g - 2.0f * g * mu;
    return (1.0f - g * g) / (4.0f * kPi * x * std::sqrt(x));
}

// Cosine to the old direction drawn from the Henyey-Greenstein phase of g.
float sample_henyey_greenstein(float g, float u) noexcept {
    // The usual inversion divides by g; here that factor is cancelled out, so g = 0 needs no
    // special case: u = 0.75 gives t = 0.5 and a cosine of 0.5.
    const float t = 2.0f * std::min(std::max(u, 0.0f), 1.0f) - 1.0f;
    const float c = ((((t * t - 1.0f) * g + 2.0f * t) * g + t * t + 3.0f) * g + 2.0f * t) /
                    (2.0f * (g * t + 1.0f) * (g * t + 1.0f));
    return std::min(std::max(c, -1.0f), 1.0f);
}

}  // namespace

void absorb_homogeneous_segment(const BackwardContext& c, const TurbidPath& path, float segment,
                                product::OpticalSampleRecord& rec) {
    for (int32_t b = 0; b < c.bands; ++b) {
        const HomogeneousCoefficients s = sum_coefficients(c, path.walk.active, b);
        const float absorption = s.extinction;  // nothing scatters here
        const float transmittance = std::exp(-segment * absorption);
        // Emission along the segment, already dimmed by the segment's own absorption, hence added
        // before the throughput drops. Absorption 0.5 over length 2 with source 1 gives (1 -
        // 0.368) / 0.5 = 1.264; without absorption it is length times source.
        const float emitted = absorption > 0.0f ? (1.0f - transmittance) / absorption * s.source : segment * s.source;
        rec.accumulate(b, kEventEmission, path.order, c.request, static_cast<double>(emitted) * rec.throughput[b]);
        rec.throughput[b] *= transmittance;
    }
}

float sample_homogeneous_free_path(const BackwardContext& c, TurbidPath& path, RNG& rng,
                                   product::OpticalSampleRecord& rec, HomogeneousCoefficients& out) {
    if (path.hero_band < 0) {
        const float u = rng.next_float();
        if (c.bands < 1) return 1e30f;
        const int32_t k = std::min(static_cast<int32_t>(u * static_cast<float>(c.bands)), c.bands - 1);
        // The chosen band has probability 1 / bands, so its throughput is multiplied by the band
        // count to keep the mean: of 4 bands one is scaled by 4 and the rest become 0. A path that
        // already has a hero band skips this.
        for (int32_t b = 0; b < c.bands; ++b) rec.throughput[b] = b == k ? rec.throughput[b] * c.bands : 0.0;
        path.hero_band = k;
    }
    out = sum_coefficients(c, path.walk.active, path.hero_band);
    const float u = rng.next_float();
    // u is capped just below 1 to keep the logarithm finite. u = 0.5 with extinction 2 gives 0.693
    // / 2 = 0.347.
    return out.extinction > 0.0f ? -std::log1p(-std::min(u, 0.99999994f)) / out.extinction : 1e30f;
}

bool backward_homogeneous_collision(const BackwardContext& c, TurbidPath& path, float distance,
                                    const HomogeneousCoefficients& s, RNG& rng, product::OpticalSampleRecord& rec) {
    const int32_t k = path.hero_band;
    if (path.on_camera_ray()) path.travel_on_camera_ray(distance);
    const float3 p = path.walk.origin + distance * path.walk.direction;
    // Dividing by the extinction makes the average over sampled distances equal the emission
    // integral along the ray. It is booked under the old order; the sunlight below gets the raised
    // one.
    rec.accumulate(k, kEventEmission, path.order, c.request, rec.throughput[k] * s.source / s.extinction);
    rec.throughput[k] *= s.scattering / s.extinction;
    if (!(s.scattering > 0.0f) || !(rec.throughput[k] > 0.0)) return false;
    ++path.order;

    const transport::ActiveTurbidMedia& a = path.walk.active;
    if (c.mode == EmissionMode::Optical) {
        const float mu = std::min(std::max(dot(c.sun, path.walk.direction), -1.0f), 1.0f);
        float phase = 0.0f;
        for (int32_t e = 0; e < a.count; ++e)
            phase += coefficient(c, a.medium_ids[e], 1, k) / s.scattering *
                     henyey_greenstein(coefficient(c, a.medium_ids[e], 2, k), mu);
        const transport::TurbidSunPath sun = transport::trace_turbid_sun_path(c.query, c.tables, c.sun, nullptr, k, p, a);
        if (sun.fault != 0) raise_transport_fault(sun.fault);
        if (!sun.blocked)
            rec.accumulate(k, kEventMedium, path.order, c.request,
                           static_cast<double>(c.solar_irradiance(k)) * phase * rec.throughput[k] *
                               std::exp(-sun.optical_depth));
    }

    // The medium that scatters, in proportion to its scattering coefficient.
    float x = rng.next_float() * s.scattering;
    float g = 0.0f;
    for (int32_t e = 0; e < a.count; ++e) {
        const float scattering = coefficient(c, a.medium_ids[e], 1, k);
        if (!(scattering > 0.0f)) continue;
        g = coefficient(c, a.medium_ids[e], 2, k);
        // With scattering 0.1 and 0.3 and x = 0.2, the first medium leaves 0.1 and the second
        // takes it below 0. If rounding never gets x there, the last scattering medium's g stands.
        x -= scattering;
        if (x <= 0.0f) break;
    }
    const float cos_theta = sample_henyey_greenstein(g, rng.next_float());
    const float sin_theta = std::sqrt(std::max(0.0f, 1.0f - cos_theta * cos_theta));
    const float phi = 2.0f * kPi * rng.next_float();
    const Frame frame = Frame::about(path.walk.direction);
    path.walk.direction = normalized(
        frame.to_world({sin_theta * std::cos(phi), sin_theta * std::sin(phi), cos_theta}));

    if (path.events >= c.rr_depth) {
        const float q = std::min(std::max(static_cast<float>(rec.throughput[k]), 0.0f), 0.95f);
        if (!(q > 0.0f) || rng.next_float() >= q) return false;
        rec.throughput[k] /= q;
    }
    path.walk.origin = p;
    path.skip_near_boundaries = false;
    ++path.homogeneous_scatters;
    ++path.events;
    return true;
}

}  // namespace tarn::embree
