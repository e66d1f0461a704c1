/*
 * Carries a backward path through homogeneous media in one of two ways. Purely absorbing media are
 * handled analytically over a whole segment, in all bands at once. Scattering media are sampled:
 * the free path fixes one hero band for the rest of the path, and the collision then tallies
 * emission and sunlight, picks a new direction and plays roulette. Both work on the path's active
 * media and on the throughput in the sample record, which is updated in place.
 */
#include "embree/integrators/backward/backward_homogeneous_medium.h"

#include <algorithm>
#include <cmath>

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/frame.h"
#include "common/transport/turbid_sun_path.h"

namespace tarn::embree {
namespace {

using product::kEventEmission;
using product::kEventMedium;


}  // namespace

void absorb_homogeneous_segment(const BackwardContext& c, const TurbidPath& path, float segment,
                                product::OpticalSampleRecord& rec) {
    for (int32_t b = 0; b < c.bands; ++b) {
        const HomogeneousCoefficients s = transport::sum_homogeneous_coefficients(c.tables, path.walk.active, b);
        const float absorption = s.extinction;  // nothing scatters here
        const float transmittance = std::exp(-segment * absorption);
        // Emission integrated along the segment, weighted by its own absorption. For absorption
        // 0.5 and length 2 the transmittance is 0.368 and the factor on the source is 0.632 / 0.5
        // = 1.264. Without absorption the factor is the length itself, which avoids 0 / 0.
        const float emitted = absorption > 0.0f ? (1.0f - transmittance) / absorption * s.source : segment * s.source;
        rec.accumulate(b, kEventEmission, path.order, c.request, static_cast<double>(emitted) * rec.throughput[b]);
        // Attenuated only after the tally, because the emission factor already contains the
        // absorption within this segment.
        rec.throughput[b] *= transmittance;
    }
}

float sample_homogeneous_free_path(const BackwardContext& c, TurbidPath& path, RNG& rng,
                                   product::OpticalSampleRecord& rec, HomogeneousCoefficients& out) {
    if (path.hero_band < 0) {
        const float u = rng.next_float();
        if (c.bands < 1) return kRayTMax;
        const int32_t k = transport::hero_band(u, c.bands);
        // With 4 bands and hero 2, a throughput of 0.5 there becomes 2.0 and the others become 0.
        // The test on hero_band keeps later calls from applying the factor again.
        for (int32_t b = 0; b < c.bands; ++b) rec.throughput[b] = b == k ? rec.throughput[b] * c.bands : 0.0;
        path.hero_band = k;
    }
    out = transport::sum_homogeneous_coefficients(c.tables, path.walk.active, path.hero_band);
    return transport::homogeneous_free_path(out.extinction, rng.next_float());
}

// Expects the coefficients of the hero band with positive extinction, since it divides by it. On
// false the throughput, and perhaps the direction, have changed but the origin has not moved.
bool backward_homogeneous_collision(const BackwardContext& c, TurbidPath& path, float distance,
                                    const HomogeneousCoefficients& s, RNG& rng, product::OpticalSampleRecord& rec) {
    const int32_t k = path.hero_band;
    EmbreeTurbidWalk& w = path.walk;
    if (path.on_camera_ray()) path.travel_on_camera_ray(distance);
    const float3 p = w.origin + distance * w.direction;
    rec.accumulate(k, kEventEmission, path.order, c.request, rec.throughput[k] * s.source / s.extinction);
    rec.throughput[k] *= s.scattering / s.extinction;
    // The negated tests also end the path on NaN. Emission is tallied before this, so a medium
    // that only absorbs still contributes.
    if (!(s.scattering > 0.0f) || !(rec.throughput[k] > 0.0)) return false;
    ++path.order;

    const transport::ActiveTurbidMedia& a = w.active;
    if (c.mode == EmissionMode::Optical) {
        // Rounding can push the dot product of two unit vectors slightly past 1, hence the clamp.
        const float mu = std::min(std::max(dot(c.sun, w.direction), -1.0f), 1.0f);
        const float phase = transport::homogeneous_phase(c.tables, a, k, s.scattering, mu);
        const transport::TurbidSunPath sun = transport::trace_turbid_sun_path(c.query, c.tables, c.sun, nullptr, k, p, a);
        if (!path.ok(sun.fault)) return false;
        if (!sun.blocked)
            rec.accumulate(k, kEventMedium, path.order, c.request,
                           static_cast<double>(c.solar_irradiance(k)) * phase * rec.throughput[k] *
                               std::exp(-sun.optical_depth));
    }

    // The medium that scatters, in proportion to its scattering coefficient.
    const float g = transport::scattering_asymmetry(c.tables, a, k, rng.next_float() * s.scattering);
    const float cos_theta = transport::sample_henyey_greenstein(g, rng.next_float());
    // The clamp keeps rounding from putting a negative number under the root.
    const float sin_theta = std::sqrt(std::max(0.0f, 1.0f - cos_theta * cos_theta));
    const float phi = 2.0f * kPi * rng.next_float();
    const Frame frame = Frame::about(w.direction);
    w.direction = normalized(frame.to_world({sin_theta * std::cos(phi), sin_theta * std::sin(phi), cos_theta}));

    if (path.events >= c.rr_depth) {
        // Survival follows the throughput, capped at 0.95 so that no path is certain to go on. A
        // throughput of 0.4 survives with probability 0.4 and is raised to 1.0; one of 1.9
        // survives with 0.95 and becomes 2.0.
        const float q = std::min(std::max(static_cast<float>(rec.throughput[k]), 0.0f), 0.95f);
        if (!(q > 0.0f) || rng.next_float() >= q) return false;
        rec.throughput[k] /= q;
    }
    w.origin = p;
    path.skip_near_boundaries = false;
    ++path.homogeneous_scatters;
    ++path.events;
    return true;
}

}  // namespace tarn::embree
