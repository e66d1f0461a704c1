// The backward sample of the host renderer over scenes with optical turbid
// media, rule for rule: the camera path walks segment by segment through
// vegetation (free paths, leaf collisions with their sampled normals),
// homogeneous media (absorption and emission along a segment, or free paths,
// collisions and Henyey-Greenstein scattering in one hero band), medium
// boundaries, surfaces and periodic tiles (turbid_walk.glsl). The sun
// reaches a vertex through the media toward it, with the hotspot
// correlation against the media the camera ray went through; leaves emit
// from the per-instance turbid state. Any fault of the walk ends the sample
// and is ORed into the error word; bits 16 to 23 carry an error the host
// raises with its own message.
//
// The heavy steps stand once in the inlined shader: one segment of the path
// per round of the sample's loop, one media look-up (at the loop's top), one
// walk toward the sun (for whichever vertex asks), and one scattering vertex
// (backward_surface.glsl) for surfaces and leaves alike. A round prepares its
// vertex, resolves the sun's visibility for it, then completes it.
//
// Included by backward_ray_query.glsl where BACKWARD_TURBID is defined,
// after backward_surface.glsl.

// Optical media (101-word records) and the medium each material bounds.
layout(std430, set = 0, binding = 13) readonly buffer Media { uint media_words[]; };
layout(std430, set = 0, binding = 14) readonly buffer MaterialMedia { int material_media[]; };
// Work area B: per pixel and band group, the sun's transmittance toward the
// current vertex where each band has its own (scenes with homogeneous media).
layout(std430, set = 0, binding = 41) buffer AreaB { vec4 area_b[]; };
// Per-instance turbid thermal state (all four or none) and SIF spectra.
layout(std430, set = 0, binding = 19) readonly buffer InstanceSunlitTemperature { float instance_sunlit_temperature[]; };
layout(std430, set = 0, binding = 20) readonly buffer InstanceShadedTemperature { float instance_shaded_temperature[]; };
layout(std430, set = 0, binding = 21) readonly buffer InstanceSunlitFraction { float instance_sunlit_fraction[]; };
layout(std430, set = 0, binding = 22) readonly buffer InstanceEmissivity { float instance_emissivity[]; };
layout(std430, set = 0, binding = 23) readonly buffer InstanceSif { float instance_sif[]; };
// The resident source field of the emission mode (bit 2 of word 188): cells,
// owner bounds and bins, the front and back spectra (row cell * 32 + bin, a
// value per band) and, per instance, the owner that serves its leaves (-1
// for none, whose leaves emit from the instance's state).
layout(std430, set = 0, binding = 24) readonly buffer SourceFieldCells { uint source_field_cells[]; };
layout(std430, set = 0, binding = 25) readonly buffer SourceFieldBounds { uint source_field_bounds[]; };
layout(std430, set = 0, binding = 26) readonly buffer SourceFieldBins { float source_field_bins[]; };
layout(std430, set = 0, binding = 27) readonly buffer SourceFieldFront { float source_field_front[]; };
layout(std430, set = 0, binding = 28) readonly buffer SourceFieldBack { float source_field_back[]; };
layout(std430, set = 0, binding = 29) readonly buffer SourceFieldOwners { int source_field_owner[]; };

#define FIELD_CELL(i, w) source_field_cells[6u * (i) + (w)]
#define FIELD_BOUND(o, w) source_field_bounds[8u * (o) + (w)]
#define FIELD_BIN(i, f) source_field_bins[256u * (i) + (f)]
#include "turbid/turbid_field_geometry.glsl"
#include "turbid/turbid_field_descent.glsl"

#include "turbid_media.glsl"
#include "turbid_walk.glsl"
#include "leaf_normal_sampling.glsl"
#include "homogeneous_media.glsl"
#include "instance_sif_grids.glsl"

const int kMediumRecordWords = 101;
const int kEventMedium = 1;
const uint kInstanceThermalState = 1u;  // feature bits of word 188
const uint kInstanceSifSpectra = 2u;
const uint kSourceField = 4u;
// Errors of a source field that cannot answer, as the host names them.
const uint kNoPopulatedOrientation = 10u << 16;
const uint kSourceUnavailable = 11u << 16;

uint turbid_medium_word(int medium, int word) { return media_words[medium * kMediumRecordWords + word]; }

TurbidSceneTables backward_turbid_tables;

TurbidSceneTables turbid_scene_tables() { return backward_turbid_tables; }

int turbid_material_medium(int material) { return material_media[material]; }

float turbid_spectral_value(int index) { return table_has_entry(index, spectral_table_size()) ? spectral[index] : 0.0; }

#include "instance_mesh_lookup.glsl"

TurbidSceneTables backward_scene_tables() {
    TurbidSceneTables t;
    t.media_count = int(pu(228u));
    t.material_media_count = int(pu(232u));
    t.num_repetitions = repetitions();
    t.tile_width = tile_w();
    t.tile_height = tile_h();
    t.min_z = scene_min_z();
    t.max_z = scene_max_z();
    t.extent = scene_extent();
    t.has_homogeneous = false;
    for (int m = 0; m < t.media_count; ++m) t.has_homogeneous = t.has_homogeneous || medium_is_homogeneous(m);
    t.bands = band_count();
    return t;
}

// ---- the path ----

struct TurbidPath {
    TurbidWalk walk;          // the ray, the media containing its origin, the wraps
    TurbidMedia observation;  // media the camera ray has been in, with the length it went through each
    int events;               // scattering events: surfaces, leaves, homogeneous collisions
    int homogeneous_scatters;
    int order;  // scattering order of the tallies
    int crossings;
    int hero_band;  // the one band kept after the first homogeneous free path
    bool skip_near_boundaries;
    // The camera ray's media fit the observation set. A ray past more media
    // than it holds goes on without the hotspot correlation, as a sun photon
    // does, rather than ending and losing its light.
    bool observing;
    uint fault;  // the fault that ended the path, 0 for none
    // A media look-up owed before the next segment (from lookup_t_near on),
    // merged into the observation set when lookup_observed.
    bool lookup_pending;
    float lookup_t_near;
    bool lookup_observed;
};

TurbidPath path;
#ifdef SURFACE_FIELDS
CameraDifferentials turbid_differentials;
#endif

// Before the first scattering event the path is the camera ray.
bool on_camera_ray() { return path.events == 0; }
// The camera ray while its media fit the observation set.
bool observing_camera_ray() { return path.events == 0 && path.observing; }

void request_lookup(float t_near, bool observed) {
    path.lookup_pending = true;
    path.lookup_t_near = t_near;
    path.lookup_observed = observed;
}

// The look-up owed: false when the path ends (a failed query, its fault
// kept). An observation set that would need a ninth entry stops observing.
bool run_media_lookup() {
    path.lookup_pending = false;
    TurbidMedia found = no_turbid_media();
    if (backward_turbid_tables.media_count > 0) {
        const uint code = turbid_media_containing(path.walk.origin, path.walk.direction, path.lookup_t_near, found);
        if (code != 0u) {
            path.fault = code;
            return false;
        }
    }
    if (path.lookup_observed && path.observing && !observe_media(path.observation, found)) path.observing = false;
    path.walk.media = found;
    path.walk.media_owed = false;
    return true;
}

// ---- media along a segment ----

const int kMediaNone = 0;
const int kMediaAbsorbing = 1;     // homogeneous media that only absorb
const int kMediaVegetation = 2;
const int kMediaScattering = 3;    // homogeneous media, some scattering
const int kMediaUnvalidated = 4;   // vegetation and homogeneous media together

int segment_media(TurbidMedia a) {
    if (a.count == 0) return kMediaNone;
    int homogeneous = 0, absorbing = 0;
    for (int k = 0; k < a.count; ++k) {
        const int id = a.medium_ids[k];
        if (!medium_in_table(id) || !medium_is_homogeneous(id)) continue;
        ++homogeneous;
        if (medium_maximum_scattering(id) == 0.0) ++absorbing;
    }
    if (homogeneous == 0) return kMediaVegetation;
    if (homogeneous != a.count) return kMediaUnvalidated;
    return absorbing == a.count ? kMediaAbsorbing : kMediaScattering;
}

// Absorbing media along `length`: their emission reaching the path's start,
// every band, and the throughput attenuated.
void absorb_homogeneous_segment(float length) {
    for (int b = 0; b < band_count(); ++b) {
        const HomogeneousCoefficients s = sum_homogeneous_coefficients(path.walk.media, b);
        const float absorption = s.extinction;
        const float transmittance = exp(-length * absorption);
        const float emitted = absorption > 0.0 ? (1.0 - transmittance) / absorption * s.source : length * s.source;
        tally(b, kEventEmission, path.order, emitted * throughput(b));
        set_throughput(b, throughput(b) * transmittance);
    }
}

// The hero band is drawn at the path's first free path in scattering media
// (the other bands drop, the hero carries them all); then the free path in
// it, with its coefficients in `h`.
float sample_homogeneous_free_path(inout Pcg32 rng, out HomogeneousCoefficients h) {
    h.extinction = 0.0;
    h.scattering = 0.0;
    h.source = 0.0;
    if (path.hero_band < 0) {
        const float u = pcg_next_float(rng);
        const int bands = band_count();
        if (bands < 1) return kRayTMax;
        const int k = hero_band(u, bands);
        for (int b = 0; b < bands; ++b) set_throughput(b, b == k ? throughput(b) * float(bands) : 0.0);
        path.hero_band = k;
    }
    h = sum_homogeneous_coefficients(path.walk.media, path.hero_band);
    return homogeneous_free_path(h.extinction, pcg_next_float(rng));
}

// ---- a vertex of the path ----

const int kVertexSurface = 1;
const int kVertexLeaf = 2;
const int kVertexHomogeneous = 3;

// What a round hands from preparing a vertex to completing it.
struct PathVertex {
    int kind;
    SurfaceHit hit;  // the surface, or the leaf (its normal turned toward the path)
    MaterialInfo m;
    bool known;
    VertexSun sun;
    // The walks toward the sun the vertex needs: none (sun_bands 0), one in
    // sun_band (-1: the media's majorants), or, sun_banded, one per band
    // (the transmittance of each in work area B). With sun_observed the
    // camera ray's media give the hotspot.
    int sun_bands;
    bool sun_banded;
    int sun_band;
    bool sun_observed;
    vec3 sun_origin;
    float sun_lead_in;  // the media counted behind sun_origin (medium_lead_in)
    bool leaf_sun_floor;  // a leaf takes no sun below a transmittance of 1e-8
    // What the walk found, for a single walk.
    bool sun_blocked;
    float sun_plain;
    float sun_hotspot;
    // A leaf's emission: its temperatures, the fraction sunlit and an
    // emissivity (negative: each band's closure); the normal as sampled.
    float sunlit_temperature;
    float shaded_temperature;
    float sunlit_fraction;
    float emissivity;
    vec3 leaf_normal;
    // A homogeneous collision: its point and the hero band's coefficients.
    vec3 position;
    HomogeneousCoefficients h;
    bool at_segment_end;  // a leaf's or homogeneous collision's (collision_at_segment_end)
};

void ask_for_sun(inout PathVertex v, vec3 origin, float lead_in, bool banded, int band, bool observed) {
    v.sun_banded = banded;
    v.sun_bands = banded ? band_count() : 1;
    v.sun_band = band;
    v.sun_observed = observed && observing_camera_ray();
    v.sun_origin = origin;
    v.sun_lead_in = lead_in;
}

void set_banded_sun_transmittance(int band, float value) {
    area_b[state_slot * uint(band_groups()) + uint(band / 4)][band % 4] = value;
}

float banded_sun_transmittance(int band) { return area_b[state_slot * uint(band_groups()) + uint(band / 4)][band % 4]; }

// The walks toward the sun the vertex asked for; false when one faulted
// (the fault kept).
bool resolve_sun(inout PathVertex v) {
    const vec3 sun = pf3(112u);
    // A leaf's reflected sun starts off the boundary the leaf lies on, as a
    // ray scattered there leaves it (add_leaf_sun).
    vec3 origin = v.sun_origin;
    TurbidMedia media = path.walk.media;
    if (v.kind == kVertexLeaf && v.at_segment_end && emission_mode() == kReflectedLight && v.sun_bands > 0) {
        bool relook;
        origin = collision_restart(origin, sun, true, relook);
        if (relook) {
            media = no_turbid_media();
            const uint code = turbid_media_containing(origin, sun, 0.0, media);
            if (code != 0u) {
                path.fault = code;
                return false;
            }
        }
    }
    for (int k = 0; k < v.sun_bands; ++k) {
        const int band = v.sun_banded ? k : v.sun_band;
        const TurbidVisibility seen = turbid_visibility(sun, origin, band, media, v.sun_observed,
                                                        path.observation, -path.walk.direction, v.sun_lead_in);
        if (seen.fault != 0u) {
            path.fault = seen.fault;
            return false;
        }
        if (v.sun_banded) {
            const float t = v.sun_observed ? seen.hotspot : seen.plain;
            set_banded_sun_transmittance(k, v.leaf_sun_floor && !(t > 1e-8) ? 0.0 : t);
        }
        v.sun_blocked = seen.blocked;
        v.sun_plain = seen.plain;
        v.sun_hotspot = seen.hotspot;
    }
    return true;
}

PathVertex no_vertex() {
    PathVertex v;
    v.kind = 0;
    v.sun = no_vertex_sun();
    v.sun_bands = 0;
    v.sun_banded = false;
    v.sun_band = -1;
    v.sun_observed = false;
    v.sun_origin = vec3(0.0);
    v.sun_lead_in = 0.0;
    v.leaf_sun_floor = false;
    v.sun_blocked = true;
    v.sun_plain = 0.0;
    v.sun_hotspot = 0.0;
    v.sunlit_temperature = 0.0;
    v.shaded_temperature = 0.0;
    v.sunlit_fraction = 0.0;
    v.emissivity = -1.0;
    v.leaf_normal = vec3(0.0, 0.0, 1.0);
    v.position = vec3(0.0);
    v.h.extinction = 0.0;
    v.h.scattering = 0.0;
    v.h.source = 0.0;
    return v;
}

// ---- leaf fluorescence ----

// Whether a leaf's fluorescence needs the sun's walk: grids that split out
// the direct part, seen from the camera ray.
bool leaf_fluorescence_needs_sun() {
    return sif_grids_usable() && sif_size(kSifJoint) > 0 && sif_size(kSifDirectJoint) > 0 && observing_camera_ray();
}

// Fluorescence of the leaves of a collision: the instance's spectrum, refined
// by its source grids.
void add_leaf_fluorescence(PathVertex v) {
    if ((pu(188u) & kInstanceSifSpectra) == 0u) return;
    const int i = v.hit.instance;
    const int n = instances.length();
    if (!table_has_entry(i, n)) return;
    ivec2 cell = ivec2(0);
    float direct_weight = 0.0;
    if (sif_grids_usable()) {
        cell = locate_sif_source_cell(i, v.hit.position, v.leaf_normal);
        if (v.sun_bands > 0 && !v.sun_blocked) direct_weight = v.sun_hotspot - v.sun_plain;
    }
    const int spectra = sif_spectra_size();
    for (int b = 0; b < band_count(); ++b) {
        const int at = b * n + i;
        if (!table_has_entry(at, spectra)) break;
        tally(b, kEventEmission, path.order, instance_fluorescence(n, i, b, instance_sif[at], cell, direct_weight) *
                                                 throughput(b));
    }
}

// ---- leaf emission from a resident source field ----

// The map's word for the leaves of instance `key`: the field's owner that
// serves them, -1 for none, or a fault word their collisions end on.
const int kNoCollisionSource = -1;
uint collision_fault_of(int word) { return word < kNoCollisionSource ? uint(-1 - word) << 16 : 0u; }
int source_field_owner_of(int key) {
    if ((pu(188u) & kSourceField) == 0u || !table_has_entry(key, source_field_owner.length()))
        return kNoCollisionSource;
    return source_field_owner[key];
}

// The root's populated bin whose centre direction is nearest to the normal
// turned upward; -1 when none is populated.
int nearest_populated_root_bin(uint root, vec3 n) {
    if (n.z < 0.0) n = -n;
    int chosen = -1;
    float best = 0.0;
    for (int k = 0; k < 32; ++k) {
        if (!(FIELD_BIN(root, uint(k) * 8u) > 0.0)) continue;
        const float zenith = (float(k / 8) + 0.5) * kPi / 8.0;
        const float azimuth = (float(k % 8) + 0.5) * kPi / 4.0;
        const float d = sin(zenith) * cos(azimuth) * n.x + sin(zenith) * sin(azimuth) * n.y + cos(zenith) * n.z;
        if (chosen < 0 || d > best) {
            chosen = k;
            best = d;
        }
    }
    return chosen;
}

// The leaves' emission read from the field: the deepest cell on the point's
// path with the leaf's orientation populated, coarser cells for an empty bin,
// the root's nearest populated direction when the whole chain is empty.
void add_leaf_field_emission(PathVertex v, int owner) {
    const FieldDescent d = field_descend(uint(owner), v.hit.position, v.leaf_normal);
    uint cell = d.answered;
    int bin = int(field_orientation_bin(v.leaf_normal.x, v.leaf_normal.y, v.leaf_normal.z));
    if (!d.found) {
        cell = FIELD_BOUND(uint(owner), 3u);
        bin = nearest_populated_root_bin(cell, v.leaf_normal);
        if (bin < 0) {
            path.fault = kNoPopulatedOrientation;
            return;
        }
    }
    const uint bands = uint(band_count());
    const uint row = (cell * 32u + uint(bin)) * bands;
    for (uint b = 0u; b < bands; ++b) {
        const float value = v.hit.back_face ? source_field_back[row + b] : source_field_front[row + b];
        if (isnan(value) || isinf(value)) {
            path.fault = kSourceUnavailable;
            return;
        }
        tally(int(b), kEventEmission, path.order, value * throughput(int(b)));
    }
}

// ---- preparing a vertex ----

// A surface that bounds no medium: its emission now, the sun's geometry.
void prepare_surface(TurbidSegment s, inout PathVertex v) {
    v.kind = kVertexSurface;
    v.hit = surface_hit_at(path.walk.origin, path.walk.direction, s.hit.t, s.hit.instance, s.hit.primitive,
                           s.hit.barycentrics, s.hit.front_face, s.hit.object_to_world);
#ifdef SURFACE_FIELDS
    set_first_hit_footprint(turbid_differentials, v.hit.position, v.hit.geometric_normal, v.hit.fields);
    turbid_differentials.valid = false;
#endif
    ++path.order;
    v.known = table_has_entry(v.hit.material, materials.length());
    v.m = materials[v.known ? v.hit.material : 0];
    add_surface_emission(v.hit, v.m, v.known, path.order);
    vec3 origin;
    v.sun = surface_sun_geometry(v.hit, v.m, v.known, pf3(112u), origin);
    // With homogeneous media every band walks toward the sun on its own.
    if (v.sun.lit)
        ask_for_sun(v, origin, medium_lead_in(v.hit.position, origin, v.hit.geometric_normal, pf3(112u)),
                    backward_turbid_tables.has_homogeneous, -1, !backward_turbid_tables.has_homogeneous);
}

#ifdef SURFACE_FIELDS
// A leaf has no triangle: no texture coordinates, no primitive.
HitFields leaf_fields() {
    HitFields f;
    f.uv = vec2(0.0);
    f.has_uv = false;
    f.primitive_id = -1;
    f.global_primitive_id = -1;
    f.uv_gradient_u = f.uv_gradient_v = vec3(0.0);
    f.duv_dx = f.duv_dy = f.dpdx_xy = f.dpdy_xy = vec2(0.0);
    return f;
}
#endif

// The leaf's temperatures: the thermal closure's in band 0 (both halves of
// a split closure, half sunlit), or the instance's published state, which
// also gives the sunlit fraction and the emissivity.
void prepare_leaf_temperatures(inout PathVertex v) {
    const ThermalClosure base = band_closure(v.m, v.hit, 0, kThermalClosure).thermal;
    if (base.valid && base.split) {
        v.sunlit_temperature = base.sunlit;
        v.shaded_temperature = base.shaded;
        v.sunlit_fraction = 0.5;
    } else if (base.valid) {
        v.sunlit_temperature = v.shaded_temperature = base.temperature;
    }
    const int key = v.hit.instance;
    if ((pu(188u) & kInstanceThermalState) != 0u && table_has_entry(key, instance_sunlit_temperature.length())) {
        v.sunlit_temperature = instance_sunlit_temperature[key];
        v.shaded_temperature = instance_shaded_temperature[key];
        v.emissivity = instance_emissivity[key];
        const float f = instance_sunlit_fraction[key];
        v.sunlit_fraction = f >= 0.0 ? min(f, 1.0) : 0.0;
    }
}

// A collision with a leaf `distance` along the segment: the colliding medium
// in proportion to its extinction, the leaf's normal, and what the sun and
// the leaf's emission need.
bool prepare_leaf(float distance, bool at_segment_end, inout Pcg32 rng, inout PathVertex v) {
    ++path.order;
    if (on_camera_ray()) travel_observed(path.walk.media, path.observation, distance);
    const TurbidMedia a = path.walk.media;
    const CombinedFreePath pick =
        sample_combined_free_path(backward_turbid_tables.media_count, a, path.walk.direction, 0.0, pcg_next_float(rng));
    if (pick.selected_slot < 0 || !medium_in_table(pick.medium_id)) return false;
    const int material = medium_material(pick.medium_id);
    if (!table_has_entry(material, materials.length())) return false;
    v.kind = kVertexLeaf;
    v.at_segment_end = at_segment_end;
    v.known = true;
    v.m = materials[material];
    const vec3 d = path.walk.direction;
    vec3 n = sample_leaf_normal(medium_leaf_angle_type(pick.medium_id), d, rng);
    v.leaf_normal = n;
    const bool back = dot3(n, -d) < 0.0;
    if (back) n = -n;
    SurfaceHit h;
    h.hit = true;
    h.t = distance;
    h.position = path.walk.origin + distance * d;
    h.position_error = 0.0;
    h.geometric_normal = n;
    h.normal = n;
    h.back_face = back;
    h.in_medium = true;
    h.material = material;
    h.instance = a.instance_ids[pick.selected_slot];
    h.primitive = -1;
#ifdef SURFACE_FIELDS
    h.fields = leaf_fields();
#endif
    v.hit = h;
    const vec3 sun = pf3(112u);
    // The leaf is no surface of the scene: the way toward the sun starts at it.
    const vec3 origin = h.position;
    const bool homogeneous = backward_turbid_tables.has_homogeneous;
    const uint mode = emission_mode();
    if (mode != kReflectedLight && source_field_owner_of(h.instance) != kNoCollisionSource) {
        // The field holds the leaves' emission (or the fault it ends on): no state, no sun.
    } else if (mode == kReflectedLight) {
        v.sun.local = to_local(frame_about(n), sun);
        v.sun.cosine = abs(v.sun.local.z);
        v.sun.event_class = kEventMedium;
        if (v.sun.cosine > 0.0) {
            v.leaf_sun_floor = true;
            ask_for_sun(v, origin, 0.0, homogeneous, -1, true);
        }
    } else if (mode == kThermalEmission) {
        prepare_leaf_temperatures(v);
        if (abs(v.sunlit_temperature - v.shaded_temperature) > 1e-6) ask_for_sun(v, origin, 0.0, false, -1, true);
    } else if (mode == kSifEmission && (pu(188u) & kInstanceSifSpectra) != 0u && leaf_fluorescence_needs_sun()) {
        ask_for_sun(v, origin, 0.0, false, -1, true);
    }
    return true;
}

// A collision in homogeneous media `distance` along the segment: its
// emission and the surviving throughput in the hero band, and the sun's
// walk in that band.
bool prepare_homogeneous(float distance, bool at_segment_end, HomogeneousCoefficients h, inout PathVertex v) {
    const int k = path.hero_band;
    if (on_camera_ray()) travel_observed(path.walk.media, path.observation, distance);
    v.kind = kVertexHomogeneous;
    v.at_segment_end = at_segment_end;
    v.position = path.walk.origin + distance * path.walk.direction;
    v.h = h;
    tally(k, kEventEmission, path.order, throughput(k) * h.source / h.extinction);
    set_throughput(k, throughput(k) * (h.scattering / h.extinction));
    if (!(h.scattering > 0.0) || !(throughput(k) > 0.0)) return false;
    ++path.order;
    if (emission_mode() == kReflectedLight) ask_for_sun(v, v.position, 0.0, false, k, false);
    return true;
}

// A medium boundary crossed without scattering. False when the path ends; a
// ninth nested medium ends it with the active region fault.
bool cross_boundary(TurbidSegment s) {
    if (!medium_in_table(s.medium)) {
        path.fault = kMaterialMediumMissing;
        return false;
    }
    const bool homogeneous = medium_is_homogeneous(s.medium);
    if (++path.crossings > kMaxBoundaryCrossings) {
        if (homogeneous) path.fault = kBoundaryTraversalLimitExceeded;
        return false;  // a vegetation-only path just ends
    }
    const int key = s.hit.instance;
    if (observing_camera_ray() && !homogeneous && !media_contain_instance(path.walk.media, key) &&
        !media_contain_instance(path.observation, key) && !toggle_medium(path.observation, s.medium, key))
        path.observing = false;
    if (!backward_turbid_tables.has_homogeneous) {
        if (walk_cross(path.walk, s)) return true;
        path.fault = kActiveRegionCapacityExceeded;
        return false;
    }
    walk_reenter_position(path.walk, s);
    request_lookup(turbid_look_back(path.walk.origin), false);
    path.skip_near_boundaries = true;
    return true;
}

const int kRoundEnds = 0;
const int kRoundGoesOn = 1;
const int kRoundVertex = 2;

// One segment of the path from its origin to the next event, and that
// event, prepared in `v` when it is a vertex.
int trace_turbid_segment(inout Pcg32 rng, inout PathVertex v) {
    if (backward_turbid_tables.has_homogeneous) {
        path.walk.start_t_min = kOffsetRayTMin;
        path.walk.start_skip = path.skip_near_boundaries;
    }
    const TurbidSegment s = walk_next(path.walk);
    const int media = segment_media(path.walk.media);
    if (media == kMediaUnvalidated) {
        path.fault = kOverlappingCollisionsNotValidated;
        return kRoundEnds;
    }
    if (media == kMediaAbsorbing) {
        absorb_homogeneous_segment(s.len + s.lead_in);
    } else if (media == kMediaVegetation) {
        const CombinedFreePath free = sample_combined_free_path(backward_turbid_tables.media_count, path.walk.media,
                                                                path.walk.direction, pcg_next_float(rng), 0.0);
        if (free.sigma_total > 0.0 && free.distance < s.len + s.lead_in) {
#ifdef SURFACE_FIELDS
            turbid_differentials.valid = false;
#endif
            const float f = after_lead_in(free.distance, s);
            const bool at_end = collision_at_segment_end(path.walk.origin, path.walk.direction, f, s.len);
            return prepare_leaf(f, at_end, rng, v) ? kRoundVertex : kRoundEnds;
        }
    } else if (media == kMediaScattering) {
        HomogeneousCoefficients h;
        const float d = sample_homogeneous_free_path(rng, h);
        if (d < s.len + s.lead_in) {
#ifdef SURFACE_FIELDS
            turbid_differentials.valid = false;
#endif
            const float f = after_lead_in(d, s);
            const bool at_end = collision_at_segment_end(path.walk.origin, path.walk.direction, f, s.len);
            return prepare_homogeneous(f, at_end, h, v) ? kRoundVertex : kRoundEnds;
        }
    }
    // No collision: the segment ends at a tile wall, a boundary, a surface or nowhere.
    if (on_camera_ray() && s.end != kSegmentOpen) travel_observed(path.walk.media, path.observation, s.len);
    if (s.end == kSegmentTileExit) {
        walk_wrap_position(path.walk, s.exit);
        // The ray goes on from the wall past the boundaries that lie on it.
        path.skip_near_boundaries = true;
        if (path.walk.stopped) return kRoundEnds;  // the call stops: the sample is dropped
        request_lookup(turbid_look_back(path.walk.origin), observing_camera_ray());
        return kRoundGoesOn;
    }
    if (s.end == kSegmentOpen) {
        add_environment(pf3(112u), path.walk.direction, on_camera_ray(), path.order);
        return kRoundEnds;
    }
    if (s.end == kSegmentBoundary) return cross_boundary(s) ? kRoundGoesOn : kRoundEnds;
    prepare_surface(s, v);
    return kRoundVertex;
}

// ---- completing a vertex ----

// Thermal emission of the leaves of a collision: the sunlit fraction from the
// sun's walk where the two temperatures differ, each band's emissivity.
void add_leaf_thermal_emission(PathVertex v) {
    float fraction = v.sunlit_fraction;
    if (v.sun_bands > 0) fraction = v.sun_blocked ? 0.0 : (v.sun_observed ? v.sun_hotspot : v.sun_plain);
    const float sunlit = v.sunlit_temperature, shaded = v.shaded_temperature;
    if (!emitting_temperature(sunlit) || !emitting_temperature(shaded)) return;
    for (int b = 0; b < band_count(); ++b) {
        float e = v.emissivity;
        if (e < 0.0) {
            const ThermalClosure t = band_closure(v.m, v.hit, b, kThermalClosure).thermal;
            if (!t.valid) continue;
            e = t.emissivity;
        }
        const float w = band_wavelength(b);
        const float value = e * (fraction * planck_radiance(w, sunlit) + (1.0 - fraction) * planck_radiance(w, shaded));
        tally(b, kEventEmission, path.order, value * throughput(b));
    }
}

// Scattering by the media's phase in the hero band after the sun's light.
bool scatter_in_homogeneous_media(PathVertex v, inout Pcg32 rng) {
    const int k = path.hero_band;
    const vec3 sun = pf3(112u);
    const TurbidMedia a = path.walk.media;
    if (v.sun_bands > 0 && !v.sun_blocked) {
        const float mu = min(max(dot(sun, path.walk.direction), -1.0), 1.0);
        const float phase = homogeneous_phase(a, k, v.h.scattering, mu);
        tally(k, kEventMedium, path.order, solar_irradiance(k) * phase * throughput(k) * v.sun_plain);
    }
    // The medium that scatters, in proportion to its scattering coefficient.
    const float g = scattering_asymmetry(a, k, pcg_next_float(rng) * v.h.scattering);
    const float cos_theta = sample_henyey_greenstein(g, pcg_next_float(rng));
    const float sin_theta = sqrt(max(0.0, 1.0 - cos_theta * cos_theta));
    const float phi = kTwoPi * pcg_next_float(rng);
    path.walk.direction =
        normalized(to_world(frame_about(path.walk.direction), vec3(sin_theta * cos(phi), sin_theta * sin(phi), cos_theta)));
    if (path.events >= rr_depth()) {
        const float q = min(max(throughput(k), 0.0), 0.95);
        if (!(q > 0.0) || pcg_next_float(rng) >= q) return false;
        set_throughput(k, throughput(k) / q);
    }
    bool relook;
    path.walk.origin = collision_restart(v.position, path.walk.direction, v.at_segment_end, relook);
    if (relook) request_lookup(0.0, false);
    path.skip_near_boundaries = false;
    ++path.homogeneous_scatters;
    ++path.events;
    return true;
}

// The sun (with what its walk found), a leaf's emission and the scattering
// of a surface or leaf vertex. False when the path ends there.
bool complete_vertex(inout PathVertex v, inout Pcg32 rng) {
    if (v.kind == kVertexHomogeneous) return scatter_in_homogeneous_media(v, rng);
    const bool leaf = v.kind == kVertexLeaf;
    if (v.sun_banded) {
        v.sun.lit = true;
        v.sun.transmittance = -1.0;  // each band's own, in work area B
    } else if (v.sun_bands == 1 && emission_mode() == kReflectedLight) {
        // One walk for all bands: blocked, or too dim below 1e-8, no sun.
        const bool hotspot = v.sun_observed && (leaf || path.observation.count > 0);
        const float t = hotspot ? v.sun_hotspot : v.sun_plain;
        v.sun.lit = !v.sun_blocked && t > 1e-8;
        v.sun.transmittance = t;
    } else if (leaf) {
        v.sun.lit = false;
    }
    const int field_owner =
        leaf && emission_mode() != kReflectedLight ? source_field_owner_of(v.hit.instance) : kNoCollisionSource;
    if (field_owner != kNoCollisionSource) {
        const uint fault = collision_fault_of(field_owner);
        if (fault != 0u) {
            path.fault = fault;
            return false;
        }
        add_leaf_field_emission(v, field_owner);
        if (path.fault != 0u) return false;
    } else if (leaf && emission_mode() == kThermalEmission) {
        add_leaf_thermal_emission(v);
    } else if (leaf && emission_mode() == kSifEmission) {
        add_leaf_fluorescence(v);
    }
    vec3 next;
    if (!scatter_at_vertex(v.hit, v.m, v.known, path.walk.direction, v.sun, path.order, path.events, rng, next))
        return false;
    path.walk.direction = next;
    walk_restart_off_surface(path.walk);
    if (leaf) {
        bool relook;
        path.walk.origin = collision_restart(v.hit.position, next, v.at_segment_end, relook);
        // A leaf on a tile wall may lie past it.
        if (walk_moved_back_into_tile(path.walk) || relook) request_lookup(0.0, false);
    } else {
        path.walk.origin = offset_ray_origin(v.hit.position, v.hit.position_error, v.hit.geometric_normal, next);
        walk_leave_surface(path.walk, v.hit.position, v.hit.geometric_normal);
        if (backward_turbid_tables.has_homogeneous) {
            request_lookup(0.0, false);
            path.skip_near_boundaries = false;
        } else if (path.walk.media_owed) {
            request_lookup(turbid_look_back(path.walk.origin), false);
        }
    }
    ++path.events;
    return true;
}

// ---- the sample ----

// One sample of pixel (x, y) in pass `pass`, into the state slot. False
// when the pixel has no ray in this pass (the sample adds nothing). A fault
// ends the sample and is reported in the error word; the render then
// returns no image.
bool trace_backward_turbid_sample(int x, int y, uint pass) {
    backward_turbid_tables = backward_scene_tables();
    Pcg32 rng;
    vec3 o, d;
#ifdef SURFACE_FIELDS
    if (!start_backward_sample(x, y, pass, rng, o, d, turbid_differentials)) return false;
#else
    if (!start_backward_sample(x, y, pass, rng, o, d)) return false;
#endif
    path.walk = turbid_walk(kWallTieMargin, false, o, d);
    path.observation = no_turbid_media();
    path.events = 0;
    path.homogeneous_scatters = 0;
    path.order = 0;
    path.crossings = 0;
    path.hero_band = -1;
    path.skip_near_boundaries = false;
    path.observing = true;
    path.fault = 0u;
    // The observation set starts as the media around the camera ray.
    request_lookup(0.0, true);
    const int max_depth = pi(200u);
    while (true) {
        if (path.lookup_pending && !run_media_lookup()) break;
        if (path.events - path.homogeneous_scatters >= max_depth) break;
        PathVertex v = no_vertex();
        const int round = trace_turbid_segment(rng, v);
        if (round == kRoundEnds) break;
        if (round == kRoundGoesOn) continue;
        if (!resolve_sun(v) || !complete_vertex(v, rng)) break;
    }
    if (path.fault != 0u) atomicOr(error_flags, path.fault);
    return true;
}
