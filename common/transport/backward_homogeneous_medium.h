#pragma once
// A backward path through homogeneous media (such as water), on the CPU and
// in the device programs: emission and absorption along a segment of purely
// absorbing media, and free paths and collisions in scattering ones, traced
// in a single (hero) band.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/illumination/scene_settings.h"
#include "common/sampling/frame.h"
#include "common/sampling/pcg32.h"
#include "common/transport/backward_turbid_path.h"
#include "common/transport/homogeneous_medium_optics.h"
#include "common/transport/optical_event_classes.h"
#include "common/transport/turbid_sun_path.h"

namespace tarn::transport {

// Absorbing media along `segment`: their emission reaching the path start is
// tallied in every band, and the throughput is attenuated.
template <class Ctx, class Query, class Rec>
TARN_HOST_DEVICE void absorb_homogeneous_segment(const Ctx& c, const BackwardTurbidPath<Query>& path, float segment,
                                                 Rec& rec) {
    for (int32_t b = 0; b < c.bands; ++b) {
        const HomogeneousCoefficients s = sum_homogeneous_coefficients(c.tables, path.walk.active, b);
        const float absorption = s.extinction;  // nothing scatters here
        const float transmittance = std::exp(-segment * absorption);
        const float emitted = absorption > 0.0f ? (1.0f - transmittance) / absorption * s.source : segment * s.source;
        rec.accumulate(b, kEventEmission, path.order, c.request, static_cast<double>(emitted) * rec.throughput[b]);
        rec.throughput[b] = rec.throughput[b] * transmittance;
    }
}

// Picks the hero band at the first call of a path (one draw; the other bands
// drop, the hero carries all of them), then draws the free path in it.
// Returns the distance (1e30 without extinction) and the hero's coefficients.
template <class Ctx, class Query, class Rec>
TARN_HOST_DEVICE float sample_homogeneous_free_path(const Ctx& c, BackwardTurbidPath<Query>& path, RNG& rng, Rec& rec,
                                                    HomogeneousCoefficients& out) {
    if (path.hero_band < 0) {
        const float u = rng.next_float();
        if (c.bands < 1) return kRayTMax;
        const int32_t k = hero_band(u, c.bands);
        for (int32_t b = 0; b < c.bands; ++b) rec.throughput[b] = b == k ? rec.throughput[b] * c.bands : 0.0;
        path.hero_band = k;
    }
    out = sum_homogeneous_coefficients(c.tables, path.walk.active, path.hero_band);
    return homogeneous_free_path(out.extinction, rng.next_float());
}

// The collision at `distance` (`at_segment_end`: collision_at_segment_end):
// emission, the sun through the media toward it, scattering by the
// Henyey-Greenstein phase of one of the media, and the roulette. False when
// the path ends there.
template <class Ctx, class Query, class Rec>
TARN_HOST_DEVICE TARN_DEVICE_NOINLINE bool backward_homogeneous_collision(const Ctx& c, BackwardTurbidPath<Query>& path,
                                                                          float distance, bool at_segment_end,
                                                                          const HomogeneousCoefficients& s, RNG& rng,
                                                                          Rec& rec) {
    const int32_t k = path.hero_band;
    TurbidWalk<Query>& w = path.walk;
    if (path.on_camera_ray()) path.travel_on_camera_ray(distance);
    const float3 p = w.origin + distance * w.direction;
    rec.accumulate(k, kEventEmission, path.order, c.request, rec.throughput[k] * s.source / s.extinction);
    rec.throughput[k] = rec.throughput[k] * (s.scattering / s.extinction);
    if (!(s.scattering > 0.0f) || !(rec.throughput[k] > 0.0)) return false;
    ++path.order;

    const ActiveTurbidMedia& a = w.active;
    if (c.mode == EmissionMode::Optical) {
        const float mu = std::min(std::max(dot(c.sun, w.direction), -1.0f), 1.0f);
        const float phase = homogeneous_phase(c.tables, a, k, s.scattering, mu);
        const TurbidSunPath sun = trace_turbid_sun_path(c.query, c.tables, c.sun, nullptr, k, p, a);
        if (!path.ok(sun.fault)) return false;
        if (!sun.blocked)
            rec.accumulate(
                k, kEventMedium, path.order, c.request,
                static_cast<double>(c.solar_irradiance(k)) * phase * rec.throughput[k] * std::exp(-sun.optical_depth));
    }

    // The medium that scatters, in proportion to its scattering coefficient.
    const float g = scattering_asymmetry(c.tables, a, k, rng.next_float() * s.scattering);
    const float cos_theta = sample_henyey_greenstein(g, rng.next_float());
    const float sin_theta = std::sqrt(std::max(0.0f, 1.0f - cos_theta * cos_theta));
    const float phi = 2.0f * kPi * rng.next_float();
    const Frame frame = Frame::about(w.direction);
    w.direction = normalized(frame.to_world({sin_theta * std::cos(phi), sin_theta * std::sin(phi), cos_theta}));

    if (path.events >= c.rr_depth) {
        const float q = std::min(std::max(static_cast<float>(rec.throughput[k]), 0.0f), 0.95f);
        if (!(q > 0.0f) || rng.next_float() >= q) return false;
        rec.throughput[k] = rec.throughput[k] / q;
    }
    if (!w.leave_collision(p, at_segment_end)) return path.ok(w.fault);
    ++path.homogeneous_scatters;
    ++path.events;
    return true;
}

}  // namespace tarn::transport
