#pragma once
// The per-ray microwave model: one ray traced through soils, vegetation
// volumes and trunks, answered by four values. The Vulkan wavefront pass
// (vulkan/passes/microwave/microwave_wavefront.h) computes the same in GLSL,
// rule for rule; the device programs call this header. In short, with
// gamma = exp(-kappa L) per vegetation segment and tau the vegetation depth
// in front:
//   active:  sum over segments of 2 pi omega M(back) mu_z e^{-2 tau} (1 - gamma^2)
//            + soil row e^{-2 tau} + (max_depth >= 2) trunk x ground pairs,
//            all times the atmosphere's t^2;
//   passive: one backward path of max_depth events; emission (1 - omega) T_v
//            per collision (or times 1 - gamma without collisions), soil and
//            trunk rows (TB) plus Gamma times what the mirrored path sees.
// The atmosphere is isothermal at the air temperature and does not scatter:
// a ray of vertical cosine mu_z sees t = exp(-atm_tau / mu_z) (1 for a depth
// of 0, 0 for a horizontal ray), and the sky along it is
// background t + air (1 - t).
//
// The scene is a template parameter with
//   MicrowaveHit closest(const float3& o, const float3& d, float tmin, float tmax) const
//   VegetationOptics vegetation(int entry) const
//   MuellerTables scattering(int entry) const
//   void soil_row(int entry, float cosine, float row[4]) const   (the run's mode)
//   void trunk_row(int entry, float cosine, float row[4]) const  (passive)
//   bool trunk_pair(int entry, const float3& d, const float3& g, float pair[2]) const
//   bool ground_pair(int entry, float cosine, float pair[2]) const
// the last two false where the scene has no trunk-ground tables (no double
// bounce then).

#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/medium_lead_in.h"
#include "common/sampling/pcg32.h"
#include "common/sampling/periodic_tiling.h"
#include "common/sampling/ray_offset.h"
#include "common/sampling/tile_rule.h"
#include "common/sampling/walk_stop.h"

namespace tarn::microwave {

inline constexpr float kCosmicBackgroundKelvin = 2.725f;
inline constexpr int kMaxMicrowaveEvents = 1024;
inline constexpr int kMaxVegetationCrossings = 256;
inline constexpr int kMaxMicrowaveWraps = 4096;

// How many times a microwave ray may re-enter the periodic tile: the scene's
// count, kMaxMicrowaveWraps at most whatever the count (the shaders' port is
// vulkan/shaders/microwave_wraps.glsl).
TARN_HOST_DEVICE inline int microwave_wrap_limit(int repetitions) noexcept {
    return repetitions < kMaxMicrowaveWraps ? repetitions : kMaxMicrowaveWraps;
}

enum class MicrowaveSurfaceKind : int32_t { sky, soil, vegetation, trunk, inert, collision };

// What a trace meets: the surface's kind and entry in its own index space
// (soils, vegetation volumes, trunks), the point met with its rounding bound
// (surface_point.h), and its normal as the mesh has it (outward for a
// vegetation volume), not turned toward the ray.
struct MicrowaveHit {
    bool hit = false;
    float t = 0.0f;
    float3 position{};
    float position_error = 0.0f;
    float3 normal{};
    MicrowaveSurfaceKind kind = MicrowaveSurfaceKind::inert;
    int32_t entry = -1;
};

struct VegetationOptics {
    float extinction = 0.0f;  // 1/m
    float albedo = 0.0f;
    float temperature = 0.0f;  // K
};

// A vegetation volume's scattering tables: per (incidence node a, scattered
// cosine bin b, azimuth bin c) a row-major 4 x 4 Mueller matrix in the basis
// (I_V, I_H, U, V); per a the cumulative distribution of b, per (a, b) that
// of c. No tables: isotropic, polarisation kept (M = I / 4 pi on I_V, I_H).
struct MuellerTables {
    const float* mueller = nullptr;
    const float* cosine_cdf = nullptr;
    const float* azimuth_cdf = nullptr;
    uint32_t incidence_nodes = 0;
    uint32_t scattered_bins = 0;
    uint32_t azimuth_bins = 0;

    TARN_HOST_DEVICE bool isotropic() const {
        return mueller == nullptr || incidence_nodes == 0 || scattered_bins == 0 || azimuth_bins == 0;
    }
};

struct MicrowaveRaySettings {
    bool active = false;
    int32_t max_depth = 1;
    float air_temperature = 0.0f;  // K
    float atmosphere_tau = 0.0f;   // nadir optical depth
    float background = kCosmicBackgroundKelvin;  // K, beyond the atmosphere
    // Repetition, tiled as scene_is_tiled says.
    int32_t repetitions = 0;
    float scene_x_size = 0.0f;
    float scene_y_size = 0.0f;
    // The heights the scene spans: past them a ray heading away meets no tile.
    float scene_bottom = 0.0f;
    float scene_top = 0.0f;
    // What ends a stopped call's walks (walk_stop.h); none by default.
    WalkStop stop;

    TARN_HOST_DEVICE bool tiled() const { return scene_is_tiled(repetitions, scene_x_size, scene_y_size); }
};

// (H, V) brightness temperatures and the first surface's (Gamma_H, Gamma_V)
// when passive; (sigma_HH, sigma_HV, sigma_VH, sigma_VV) when active.
struct MicrowaveRayResult {
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

namespace detail {

struct Surface {
    MicrowaveSurfaceKind kind = MicrowaveSurfaceKind::sky;
    int32_t entry = -1;
    float3 position{};
    float position_error = 0.0f;  // along the normal
    float3 normal{};
    float distance = 0.0f;
};

// The (I_V, I_H) block of a Mueller matrix: M[0][0], M[0][1], M[1][0], M[1][1].
struct MuellerBlock {
    float vv = 0.0f, vh = 0.0f, hv = 0.0f, hh = 0.0f;
};

TARN_HOST_DEVICE inline float clamp_unit(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

TARN_HOST_DEVICE inline uint32_t incidence_node(const MuellerTables& t, float c_in) {
    return t.incidence_nodes > 1u
               ? static_cast<uint32_t>(std::round((clamp_unit(c_in) + 1.0f) * 0.5f *
                                                  static_cast<float>(t.incidence_nodes - 1u)))
               : 0u;
}

TARN_HOST_DEVICE inline MuellerBlock mueller_block(const MuellerTables& t, float c_in, float c_out, float dphi) {
    if (t.isotropic()) {
        const float iso = 1.0f / (4.0f * kPi);
        return {iso, 0.0f, 0.0f, iso};
    }
    const uint32_t nb = t.scattered_bins, nc = t.azimuth_bins;
    const uint32_t a = incidence_node(t, c_in);
    const uint32_t b0 = static_cast<uint32_t>((clamp_unit(c_out) + 1.0f) * 0.5f * static_cast<float>(nb));
    const uint32_t b = b0 < nb - 1u ? b0 : nb - 1u;
    const float turn = dphi - kTwoPi * std::floor(dphi / kTwoPi);
    const uint32_t c0 = static_cast<uint32_t>(turn / kTwoPi * static_cast<float>(nc));
    const uint32_t c = c0 < nc - 1u ? c0 : nc - 1u;
    const float* m = t.mueller + 16u * ((a * nb + b) * nc + c);
    return {m[0], m[1], m[4], m[5]};
}

// Index of the first CDF value above u among n, and that bin's probability.
TARN_HOST_DEVICE inline uint32_t draw_bin(const float* cdf, uint32_t n, float u, float& probability) {
    uint32_t k = 0;
    while (k + 1u < n && cdf[k] <= u) ++k;
    probability = cdf[k] - (k == 0u ? 0.0f : cdf[k - 1u]);
    return k;
}

// A scattered direction and its solid-angle density; the azimuth difference
// is measured around z from the ray's own azimuth.
TARN_HOST_DEVICE inline float3 scatter_direction(const MuellerTables& t, const float3& d, RNG& rng, float& pdf) {
    const float u1 = rng.next_float(), u2 = rng.next_float(), u3 = rng.next_float(), u4 = rng.next_float();
    float c_out, dphi;
    if (t.isotropic()) {
        c_out = 1.0f - 2.0f * u1;
        dphi = kTwoPi * u3;
        pdf = 1.0f / (4.0f * kPi);
    } else {
        const uint32_t nb = t.scattered_bins, nc = t.azimuth_bins;
        const uint32_t a = incidence_node(t, d.z);
        float pb = 0.0f, pc = 0.0f;
        const uint32_t b = draw_bin(t.cosine_cdf + a * nb, nb, u1, pb);
        const uint32_t c = draw_bin(t.azimuth_cdf + (a * nb + b) * nc, nc, u3, pc);
        c_out = -1.0f + 2.0f * (static_cast<float>(b) + u2) / static_cast<float>(nb);
        dphi = kTwoPi * (static_cast<float>(c) + u4) / static_cast<float>(nc);
        pdf = (pb * static_cast<float>(nb) * 0.5f) * (pc * static_cast<float>(nc) / kTwoPi);
    }
    const float s_out = std::sqrt(std::fmax(1.0f - c_out * c_out, 0.0f));
    const float phi_in = std::fabs(d.x) + std::fabs(d.y) > 0.0f ? std::atan2(d.y, d.x) : 0.0f;
    const float phi = phi_in + dphi;
    return {s_out * std::cos(phi), s_out * std::sin(phi), c_out};
}

// The closest surface along d from o, re-entering the periodic tile at most
// `repetitions` times (kMaxMicrowaveWraps at most) while it may still meet a
// copy of the scene; `o` moves with the wraps. The walk looks at the stop
// word before its first trace and at every kCrossingsPerStopLook-th wrap
// (which the cap reaches only at its last tile); a path walks anew at every
// surface it meets, so a stopped call's paths end within the walk under way.
// A walk the word ends meets the sky. The first ray looks from `t_min` (0
// from a point offset off a surface or inside a volume, kRayTMin from the
// sensor), the rays past tile walls from kRayTMin.
template <class Scene>
TARN_HOST_DEVICE Surface next_surface(const Scene& scene, const MicrowaveRaySettings& s, float3& o, const float3& d,
                                      float t_min) {
    Surface out;
    for (int wraps = 0;; ++wraps) {
        if (s.stop.ends_walk(wraps)) return out;
        TileExit exit;
        exit.t = kRayTMax;
        if (s.tiled()) {
            exit = periodic_tile_exit(o, d, s.scene_x_size, s.scene_y_size);
            if (exit.axis < 0) exit.t = kRayTMax;
        }
        const MicrowaveHit hit = scene.closest(o, d, wraps == 0 ? t_min : kRayTMin, exit.t);
        if (hit.hit) {
            out.kind = hit.kind;
            out.entry = hit.entry;
            out.position = hit.position;
            out.position_error = hit.position_error;
            out.normal = hit.normal;
            out.distance += hit.t;
            return out;
        }
        if (exit.axis < 0 || !tile_walk_goes_on(wraps, microwave_wrap_limit(s.repetitions), o, d, s.scene_bottom,
                                                s.scene_top))
            return out;
        out.distance += wrap_onto_ray_line(o, d, exit, s.scene_x_size, s.scene_y_size);
    }
}

// What a leg gathers on its way: vegetation depth, active backscatter,
// passive emission and the weight it carries.
struct Leg {
    float tau = 0.0f;
    float sigma[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float emission[2] = {0.0f, 0.0f};  // (H, V)
    float weight[2] = {1.0f, 1.0f};
};

// What a leg from o along d meets beyond the vegetation boundaries it
// crosses. Inside vegetation (`inside` >= 0) each segment adds its optical
// depth; when active its backscatter (if `backscatter`); when passive its
// emission times the weight, and, when `collide`, a collision may end the
// leg. Its first ray looks from `t_min` (next_surface). A leg that leaves a
// surface, or enters vegetation, from the point off it counts the
// vegetation from the surface's plane (`lead_in` behind o,
// medium_lead_in.h): what happens within that length happens at o.
template <class Scene>
TARN_HOST_DEVICE Surface walk(const Scene& scene, const MicrowaveRaySettings& s, float3& o, const float3& d,
                              float t_min, int& inside, bool backscatter, bool collide, RNG& rng, Leg& leg,
                              float lead_in = 0.0f) {
    Surface out;
    float lead = lead_in;
    for (int crossing = 0; crossing < kMaxVegetationCrossings; ++crossing) {
        out = next_surface(scene, s, o, d, crossing == 0 ? t_min : kOffsetRayTMin);
        if (inside >= 0) {
            const VegetationOptics veg = scene.vegetation(inside);
            const float span = out.kind == MicrowaveSurfaceKind::sky ? 0.0f : out.distance + lead;
            const float kappa = std::fmax(veg.extinction, 0.0f);
            if (s.active) {
                if (backscatter) {
                    const MuellerBlock m = mueller_block(scene.scattering(inside), d.z, -d.z, kPi);
                    const float k = kTwoPi * veg.albedo * std::fabs(d.z) * std::exp(-2.0f * leg.tau) *
                                    (1.0f - std::exp(-2.0f * kappa * span));
                    // sigma_pq from M[p][q], p received, q sent (0 V, 1 H).
                    leg.sigma[0] += k * m.hh;
                    leg.sigma[1] += k * m.hv;
                    leg.sigma[2] += k * m.vh;
                    leg.sigma[3] += k * m.vv;
                }
            } else {
                const float emitted = (1.0f - veg.albedo) * veg.temperature;
                if (collide && veg.albedo > 0.0f) {
                    // Emission where the path collides: an isothermal scene gives every path its temperature.
                    const float u = std::fmin(rng.next_float(), 0.99999994f);
                    const float free_path = -std::log(1.0f - u) / kappa;
                    if (free_path < span) {
                        leg.emission[0] += leg.weight[0] * emitted;
                        leg.emission[1] += leg.weight[1] * emitted;
                        out.kind = MicrowaveSurfaceKind::collision;
                        out.entry = inside;
                        out.position = o + (free_path > lead ? free_path - lead : 0.0f) * d;
                        leg.tau += kappa * free_path;
                        return out;
                    }
                } else {
                    const float absorbed = 1.0f - std::exp(-kappa * span);
                    leg.emission[0] += leg.weight[0] * (emitted * absorbed);
                    leg.emission[1] += leg.weight[1] * (emitted * absorbed);
                    leg.weight[0] *= 1.0f - absorbed;
                    leg.weight[1] *= 1.0f - absorbed;
                }
            }
            leg.tau += kappa * span;
        }
        if (out.kind != MicrowaveSurfaceKind::vegetation) return out;
        inside = dot(d, out.normal) < 0.0f ? out.entry : -1;
        o = offset_ray_origin(out.position, out.position_error, out.normal, d);
        lead = medium_lead_in(out.position, o, out.normal, d);
    }
    out.kind = MicrowaveSurfaceKind::inert;
    return out;
}

TARN_HOST_DEVICE inline float3 mirrored(const float3& d, const float3& n) { return d - (2.0f * dot(d, n)) * n; }

template <class Scene>
TARN_HOST_DEVICE MicrowaveRayResult active_path(const Scene& scene, const MicrowaveRaySettings& s, float3 o,
                                                const float3& d, RNG& rng) {
    Leg leg;
    int inside = -1;
    const Surface hit = walk(scene, s, o, d, kRayTMin, inside, true, false, rng, leg);
    MicrowaveRayResult r;
    for (int c = 0; c < 4; ++c) r.v[c] = leg.sigma[c];
    if (hit.kind == MicrowaveSurfaceKind::soil) {
        float row[4];
        scene.soil_row(hit.entry, std::fabs(dot(d, hit.normal)), row);
        const float loss = std::exp(-2.0f * leg.tau);
        for (int c = 0; c < 4; ++c) r.v[c] += row[c] * loss;
    } else if (hit.kind == MicrowaveSurfaceKind::trunk && s.max_depth >= 2) {
        // The double bounce: the ground leg leaves along (-d_x, -d_y, d_z).
        const float3 g{-d.x, -d.y, d.z};
        float3 p = offset_ray_origin(hit.position, hit.position_error, hit.normal, g);
        Leg ground;
        const Surface soil = walk(scene, s, p, g, kOffsetRayTMin, inside, false, false, rng, ground,
                                  medium_lead_in(hit.position, p, hit.normal, g));
        float trunk_pair[2], ground_pair[2];
        if (soil.kind == MicrowaveSurfaceKind::soil && scene.trunk_pair(hit.entry, d, g, trunk_pair) &&
            scene.ground_pair(soil.entry, std::fabs(dot(g, soil.normal)), ground_pair)) {
            const float loss = std::exp(-2.0f * (leg.tau + ground.tau));
            r.v[0] += trunk_pair[0] * ground_pair[0] * loss;
            r.v[3] += trunk_pair[1] * ground_pair[1] * loss;
        }
    }
    return r;
}

}  // namespace detail

// One-way atmospheric transmittance along a ray of vertical cosine mu_z.
TARN_HOST_DEVICE inline float atmosphere_transmittance(const MicrowaveRaySettings& s, float mu_z) {
    const float tau = s.atmosphere_tau;
    return tau > 0.0f ? (mu_z > 0.0f ? std::exp(-tau / mu_z) : 0.0f) : 1.0f;
}

// The sky temperature seen along a direction of vertical cosine mu_z.
TARN_HOST_DEVICE inline float sky_temperature(const MicrowaveRaySettings& s, float mu_z) {
    const float t = atmosphere_transmittance(s, std::fabs(mu_z));
    return s.background * t + s.air_temperature * (1.0f - t);
}

namespace detail {

template <class Scene>
TARN_HOST_DEVICE MicrowaveRayResult passive_path(const Scene& scene, const MicrowaveRaySettings& s, float3 o,
                                                 float3 d, RNG& rng) {
    float weight[2] = {1.0f, 1.0f};  // (H, V)
    float brightness[2] = {0.0f, 0.0f};
    float first_gamma[2] = {0.0f, 0.0f};
    bool seen_surface = false;
    int inside = -1;
    int events = 0;
    float t_min = kRayTMin;  // from the sensor; then from a collision or off a surface
    float lead = 0.0f;       // off a surface, walk's lead_in
    const int budget = s.max_depth < kMaxMicrowaveEvents ? s.max_depth : kMaxMicrowaveEvents;
    for (int step = 0; step <= kMaxMicrowaveEvents; ++step) {
        Leg leg;
        leg.weight[0] = weight[0];
        leg.weight[1] = weight[1];
        const Surface hit = walk(scene, s, o, d, t_min, inside, false, events < budget, rng, leg, lead);
        t_min = kOffsetRayTMin;
        lead = 0.0f;
        brightness[0] += leg.emission[0];
        brightness[1] += leg.emission[1];
        weight[0] = leg.weight[0];
        weight[1] = leg.weight[1];
        if (hit.kind == MicrowaveSurfaceKind::sky) {
            const float sky = sky_temperature(s, d.z);
            brightness[0] += weight[0] * sky;
            brightness[1] += weight[1] * sky;
            break;
        }
        if (hit.kind == MicrowaveSurfaceKind::inert) break;
        if (hit.kind == MicrowaveSurfaceKind::collision) {
            ++events;
            const VegetationOptics veg = scene.vegetation(hit.entry);
            const MuellerTables tables = scene.scattering(hit.entry);
            float pdf = 0.0f;
            const float3 next = scatter_direction(tables, d, rng, pdf);
            float dphi = 0.0f;
            if (std::fabs(d.x) + std::fabs(d.y) > 0.0f && std::fabs(next.x) + std::fabs(next.y) > 0.0f)
                dphi = std::atan2(next.y, next.x) - std::atan2(d.y, d.x);
            // Importance runs backward: w'[q] = sum_p w[p] M[p][q] (0 V, 1 H).
            const MuellerBlock m = mueller_block(tables, d.z, next.z, dphi);
            const float w_v = weight[1] * m.vv + weight[0] * m.hv;
            const float w_h = weight[1] * m.vh + weight[0] * m.hh;
            const float f = pdf > 0.0f ? veg.albedo / pdf : 0.0f;
            weight[0] = pdf > 0.0f ? f * w_h : 0.0f;
            weight[1] = pdf > 0.0f ? f * w_v : 0.0f;
            o = hit.position;
            d = next;
            continue;
        }
        // A soil or a trunk: emits, then reflects specularly.
        const float mu = std::fabs(dot(d, hit.normal));
        float row[4];
        if (hit.kind == MicrowaveSurfaceKind::soil) {
            scene.soil_row(hit.entry, mu, row);
        } else {
            scene.trunk_row(hit.entry, mu, row);
        }
        if (!seen_surface) {
            first_gamma[0] = row[2];
            first_gamma[1] = row[3];
        }
        seen_surface = true;
        brightness[0] += weight[0] * row[0];
        brightness[1] += weight[1] * row[1];
        weight[0] *= row[2];
        weight[1] *= row[3];
        ++events;
        const float3 r = mirrored(d, hit.normal);
        if (events >= budget) {
            const float sky = sky_temperature(s, r.z);
            brightness[0] += weight[0] * sky;
            brightness[1] += weight[1] * sky;
            break;
        }
        o = offset_ray_origin(hit.position, hit.position_error, hit.normal, r);
        lead = medium_lead_in(hit.position, o, hit.normal, r);
        d = r;
    }
    return {{brightness[0], brightness[1], first_gamma[0], first_gamma[1]}};
}

}  // namespace detail

// One ray from o along d (normalised here), o already placed in the
// periodic tile: the path's values, then the atmosphere between the scene
// and the sensor. A ray meeting nothing gives (T_sky, T_sky, 0, 0) when
// passive.
template <class Scene>
TARN_HOST_DEVICE MicrowaveRayResult trace_microwave_ray(const Scene& scene, const MicrowaveRaySettings& s, float3 o,
                                                        float3 d, RNG& rng) {
    d = normalized(d);
    const float mu_z = std::fmin(std::fabs(d.z), 1.0f);
    float3 probe = o;
    const bool meets_scene = detail::next_surface(scene, s, probe, d, kRayTMin).kind != MicrowaveSurfaceKind::sky;
    const MicrowaveRayResult path =
        s.active ? detail::active_path(scene, s, o, d, rng) : detail::passive_path(scene, s, o, d, rng);
    const float t = atmosphere_transmittance(s, mu_z);
    MicrowaveRayResult out;
    if (s.active) {
        for (int c = 0; c < 4; ++c) out.v[c] = path.v[c] * (t * t);
    } else if (!meets_scene) {
        const float up = s.background * t + s.air_temperature * (1.0f - t);
        out = {{up, up, 0.0f, 0.0f}};
    } else {
        const float emitted = s.air_temperature * (1.0f - t);
        out = {{path.v[0] * t + emitted, path.v[1] * t + emitted, path.v[2], path.v[3]}};
    }
    return out;
}

}  // namespace tarn::microwave
