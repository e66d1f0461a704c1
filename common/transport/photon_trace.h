#pragma once
// One photon of a forward or flux run, from its source to its end: from
// surface hit to surface hit (wrapping through the periodic tile) in scenes
// without turbid media, event by event through surfaces, medium boundaries,
// tile exits and leaf collisions in scenes with them. The same body runs on
// the CPU and in the device programs; what differs is the source, how rays
// are traced and where the tallies go.
//
// Source: emit(photon_index, rng, photon)   seeds rng, fills the photon; false: none emitted
//         closest(origin, direction, t_min) the closest hit (surface scenes)
//         max_depth(), tile_width(), tile_height(), scene_min_z(), scene_max_z(),
//         walk_stop() (walk_stop.h)
// Photon: weights[b], power, periodic, repetitions, fault
// Incident (power entering the scene per band, where the run keeps it), a
//         tally buffer (photon_tally_buffer.h): active(), add(band, value)
// Tally:
//   Incident incident()
//   void begin(const Photon&, const ActiveTurbidMedia* media)      media null without a walk
//   MediaView observe(const TransportEvent&, ActiveTurbidMedia& active, const float3& direction)
//   void enter(const TransportEvent&, const ActiveTurbidMedia& active)   a boundary
//   void rewrapped(const ActiveTurbidMedia& active)     new media found after a wrap or move back
//   bool surface(Photon&, RNG&, const Hit&, const MediaView*, float3& origin, float3& direction,
//                int32_t& depth)                        absorb, tally, scatter
//   bool leaf(Photon&, RNG&, const TransportEvent&, const MediaView&, float3& origin,
//             float3& direction, int32_t& depth)
//   void escape(const Photon&, const float3& direction, int32_t depth)
//
// surface and leaf return false when the photon ends there (with the
// photon's fault set when it could not be followed). No virtual calls.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/periodic_tiling.h"
#include "common/sampling/ray_offset.h"
#include "common/sampling/walk_stop.h"
#include "common/transport/transport_events.h"
#include "common/transport/transport_failure.h"

namespace tarn::transport {

// Moves the photon's walk past a tile_exit or medium_boundary `event` and
// updates the media around it; a step past a boundary that lands across a
// tile wall moves back into the tile (`moved_back`), with the media found
// there. False when the photon ends there: a 129th boundary crossing, a
// wrap the stop word ends (the walk's `stopped`: the photon is dropped), or
// with the walk's fault set, a ninth medium entered (the active region
// capacity) or media that cannot be found. Out of line on the device, as
// start_turbid_photon: the walk's frame does not hold their locals.
template <class Walk>
TARN_HOST_DEVICE TARN_DEVICE_NOINLINE bool pass_photon_boundary(Walk& walk, const TransportEvent& event,
                                                                int32_t& crossings, bool& moved_back) {
    moved_back = false;
    if (event.kind == TransportEventKind::tile_exit) {
        return walk.wrap(TileExit{event.tile_distance, event.tile_axis});
    }
    if (++crossings > kMaxBoundaryCrossings) return false;
    // A ninth medium cannot be held: refuse rather than lose the photon's
    // power from every tally, as for a ninth medium around a start point.
    if (!walk.cross(event.medium, event.boundary_key, event.position)) {
        walk.fault = backend::kActiveRegionCapacityExceeded;
        return false;
    }
    moved_back = walk.move_back_into_tile();
    return walk.fault == 0;
}

// Adds an emitted photon's power to `incident` (when the run keeps it),
// whatever becomes of the photon afterwards.
template <class Photon, class Incident>
TARN_HOST_DEVICE void add_incident_power(const Photon& photon, int32_t bands, const Incident& incident) {
    if (!incident.active()) return;
    for (int32_t b = 0; b < bands; ++b) {
        const double v = photon.weights[b] * photon.power;
        if (v > 0.0) incident.add(b, v);
    }
}

// Starts a photon of a turbid scene: emits it, puts `walk` at its start with
// the media that contain that point and adds its power to `incident` (when
// active). False when no photon is emitted, or with the photon's fault set
// when the media cannot be found.
template <class Source, class Photon, class Walk, class Rng, class Incident>
TARN_HOST_DEVICE TARN_DEVICE_NOINLINE bool start_turbid_photon(const Source& source, int64_t photon_index,
                                                               int32_t bands, Rng& rng, Photon& photon, Walk& walk,
                                                               Incident incident) {
    if (!source.emit(photon_index, rng, photon)) return false;
    walk.origin = photon.position;
    walk.direction = photon.direction;
    if (!walk.find_media()) {
        photon.fault = walk.fault;
        return false;
    }
    add_incident_power(photon, bands, incident);
    return true;
}

// The photon's fault word: 0, or why it could not be followed
// (transport_fault.h); its tallies are then incomplete.
template <class Hit, class Source, class Photon, class Rng, class Tally>
TARN_HOST_DEVICE uint32_t trace_surface_photon(const Source& source, int64_t photon_index, int32_t bands,
                                               Photon& photon, Rng& rng, Tally& tally) {
    if (!source.emit(photon_index, rng, photon)) return 0;
    add_incident_power(photon, bands, tally.incident());
    float3 origin = photon.position, direction = photon.direction;
    float t_min = kRayTMin;  // from the source or a tile wall; off a surface kOffsetRayTMin
    int32_t depth = 0, wraps = 0;
    tally.begin(photon, nullptr);
    const float tile_w = source.tile_width(), tile_h = source.tile_height();
    const float bottom = source.scene_min_z(), top = source.scene_max_z();
    while (depth < source.max_depth()) {
        const Hit hit = source.closest(origin, direction, t_min);
        if (hit.hit) {
            if (!tally.surface(photon, rng, hit, nullptr, origin, direction, depth)) return photon.fault;
            t_min = kOffsetRayTMin;
            continue;
        }
        // Past the scene's heights every further tile is empty: the photon
        // escapes at once, however many wraps the count leaves it.
        if (photon.periodic && tile_walk_goes_on(wraps, photon.repetitions, origin, direction, bottom, top) &&
            wrap_through_tile(origin, direction, tile_w, tile_h)) {
            t_min = kRayTMin;
            if (source.walk_stop().ends_walk(++wraps)) return 0;
            continue;
        }
        tally.escape(photon, direction, depth);
        return 0;
    }
    return 0;
}

// As trace_surface_photon with turbid media, `walk` fresh for this photon.
// Inlined into its launch on the device: out of line it made a call chain
// past the continuation stack.
template <class Source, class Photon, class Walk, class Rng, class Tally>
TARN_HOST_DEVICE TARN_DEVICE_INLINE uint32_t trace_turbid_photon(const Source& source, int64_t photon_index,
                                                                 int32_t bands, Photon& photon, Walk& walk, Rng& rng,
                                                                 Tally& tally) {
    if (!start_turbid_photon(source, photon_index, bands, rng, photon, walk, tally.incident())) return photon.fault;
    int32_t depth = 0, crossings = 0;
    tally.begin(photon, &walk.active);
    while (depth < source.max_depth()) {
        const TransportEvent event = next_transport_event(walk, rng);
        if (walk.fault != 0) return walk.fault;
        const auto media = tally.observe(event, walk.active, walk.direction);
        switch (event.kind) {
            case TransportEventKind::collision:
                if (!tally.leaf(photon, rng, event, media, walk.origin, walk.direction, depth)) return photon.fault;
                if (walk.leave_collision(walk.origin, event.at_segment_end)) walk.move_back_into_tile();
                if (walk.fault != 0) return walk.fault;
                break;
            case TransportEventKind::tile_exit:
            case TransportEventKind::medium_boundary: {
                if (event.kind == TransportEventKind::medium_boundary) tally.enter(event, walk.active);
                bool moved_back = false;
                if (!pass_photon_boundary(walk, event, crossings, moved_back)) return walk.fault;
                if (event.kind == TransportEventKind::tile_exit || moved_back) tally.rewrapped(walk.active);
                break;
            }
            case TransportEventKind::escape: tally.escape(photon, walk.direction, depth); return 0;
            case TransportEventKind::surface:
                if (!tally.surface(photon, rng, event.hit, &media, walk.origin, walk.direction, depth))
                    return photon.fault;
                walk.leave_surface(event.hit.position, event.hit.geometric_normal);
                break;
        }
    }
    return 0;
}

}  // namespace tarn::transport
