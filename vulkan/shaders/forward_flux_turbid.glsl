// The turbid photon of the flux shader family (specialisation constant 1):
// the processor's photon walked event by event through surfaces, medium
// boundaries, tile exits and leaf collisions. Surfaces are handled as in
// scenes without media; a leaf collision is recorded like a surface hit,
// absorbs into the grid and the medium's leaf slot (P + medium) and scatters
// by the medium's leaf material. A walk that cannot find its media, or that
// would enter a ninth one, ORs the fault into the abort word. Included by forward_flux.glsl.

layout(std430, set = 0, binding = 18) readonly buffer Media { uint media_words[]; };
layout(std430, set = 0, binding = 19) readonly buffer MaterialMedia { int material_media[]; };

#include "turbid_media.glsl"
#include "turbid_walk.glsl"
#include "transport_events.glsl"
#include "leaf_normal_sampling.glsl"

const int kMediumRecordWords = 101;

uint turbid_medium_word(int medium, int word) { return media_words[medium * kMediumRecordWords + word]; }

TurbidSceneTables flux_turbid_tables;

TurbidSceneTables turbid_scene_tables() { return flux_turbid_tables; }

int turbid_material_medium(int material) { return material_media[material]; }

float turbid_spectral_value(int index) { return table_has_entry(index, table_size()) ? spectral[index] : 0.0; }

#include "instance_mesh_lookup.glsl"

TurbidSceneTables flux_scene_tables() {
    TurbidSceneTables t;
    t.media_count = int(media);
    t.material_media_count = int(medium_id_count);
    t.num_repetitions = repetitions;
    t.tile_width = tile_x;
    t.tile_height = tile_y;
    t.min_z = bounds_min.z;
    t.max_z = bounds_max.z;
    t.extent = scene_box_extent(bounds_min, bounds_max);
    t.has_homogeneous = false;
    for (int m = 0; m < t.media_count; ++m) t.has_homogeneous = t.has_homogeneous || medium_is_homogeneous(m);
    t.bands = bands;
    return t;
}

void report_fault(uint fault) {
    if (fault != 0u) atomicOr(abort_flags, fault & 0xFFFFu);
}

// The photon scattered by a leaf of normal `n` (turned toward the photon) at
// `p`: the sampler's incoming direction is the leaf's own normal; the next
// origin is the collision point, where no surface lies.
bool scatter_at_leaf(MaterialInfo m, MaterialAt mat, vec3 n, bool back, vec3 p, inout Pcg32 rng,
                     inout Photon ph, inout vec3 origin, inout vec3 direction, inout int depth) {
    const float d1 = pcg_next_float(rng), d2 = pcg_next_float(rng), d3 = pcg_next_float(rng);
    if (!registered_material(m)) return false;
    const vec3 wo = to_local(n, -direction);
    const Scattering s = sample_scattering(mat, back, vec3(0.0, 0.0, 1.0), n, d1, d2, d3);
    if (s.pdf < 1e-8) return false;
    if (!(abs(s.wi.z) > 0.0)) return false;
    if (!survive(ph, mat, back, wo, s, n, depth, rng)) return false;
    direction = normalized(to_world(n, s.wi));
    origin = p;
    ++depth;
    return true;
}

// A collision with a leaf of medium `e.medium`.
bool leaf_event(inout Photon ph, TransportEvent e, inout Pcg32 rng, inout vec3 origin, inout vec3 direction,
                inout int depth) {
    if (!medium_in_table(e.medium)) return false;
    const int material = medium_material(e.medium);
    if (!table_has_entry(material, materials.length())) return false;
    const MaterialInfo m = materials[material];
    const vec3 p = e.position;
    int cell;
    if (forward == 0u) {
        cell = flux_cell(p);
        record_flux_event(ph, cell);
    } else {
        cell = forward_cell(p);
    }
    vec3 n = sample_leaf_normal(medium_leaf_angle_type(e.medium), direction, rng);
    const bool back = dot3(n, -direction) < 0.0;
    if (back) n = -n;
    const MaterialAt mat = material_at(m, point_in_medium(p), back, ph);
    [[dont_unroll]] for (int k = 0; k < ph.band_count; ++k) {
        if (!band_alive(k)) continue;
        const float absorbed = max(1.0 - albedo(k), 0.0) * photon_weights[k];
        if (cell >= 0 && absorbed > 0.0)
            tally_vegetation(ph, cell, int(primitives) + e.medium, absorbed, ph.first_band + k);
    }
    return scatter_at_leaf(m, mat, n, back, p, rng, ph, origin, direction, depth);
}

void trace_turbid_photon(uint index, int first_band) {
    flux_turbid_tables = flux_scene_tables();
    Pcg32 rng;
    Photon ph;
    if (!start_photon(index, first_band, rng, ph)) return;
    TurbidWalk w = turbid_walk(kEventSurfaceTie, false, ph.position, ph.direction);
    if (!walk_find_media(w, 0.0)) {
        report_fault(w.fault);
        return;
    }
    tally_incident(ph);
    int depth = 0, crossings = 0;
    while (depth < max_depth) {
        // The media past a wall, or after a surface on a boundary, at one look-up.
        if (w.media_owed && !walk_find_media(w, turbid_look_back(w.origin))) {
            report_fault(w.fault);
            return;
        }
        const TransportEvent e = next_transport_event(w, rng);
        if (e.kind == kEventEscape) {
            escape(ph, depth);
            return;
        }
        if (e.kind == kEventSurface) {
            const Hit h = make_hit(w.origin, w.direction, e.hit.t, e.hit.instance, e.hit.primitive,
                                   e.hit.barycentrics, e.hit.front_face, e.hit.object_to_world);
            if (!surface_event(ph, h, rng, w.origin, w.direction, depth)) return;
            walk_leave_surface(w, h.position, h.geometric_normal);
            continue;
        }
        if (e.kind == kEventTileExit) {
            walk_wrap_position(w, e.exit);
            if (w.stopped) return;  // the call stops: the photon is dropped
            w.media_owed = true;
            continue;
        }
        if (e.kind == kEventCollision) {
            if (!leaf_event(ph, e, rng, w.origin, w.direction, depth)) return;
            walk_restart_off_surface(w);
            bool relook;
            w.origin = collision_restart(w.origin, w.direction, e.at_segment_end, relook);
            if (relook && !walk_find_media(w, 0.0)) {
                report_fault(w.fault);
                return;
            }
        } else if (++crossings > kMaxBoundaryCrossings) {
            return;
        } else if (!walk_cross(w, e.medium, e.boundary_key, e.position)) {
            // A ninth medium: refused like a ninth medium around a start point.
            report_fault(kActiveRegionCapacityExceeded);
            return;
        }
        // A leaf, or the point past a boundary, may lie across a tile wall.
        TurbidMedia unobserved = no_turbid_media();
        walk_move_back_into_tile(w, false, unobserved);
        if (w.fault != 0u) {
            report_fault(w.fault);
            return;
        }
    }
}
