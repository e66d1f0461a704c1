#version 460
// The microwave wavefront pass (vulkan/passes/microwave/microwave_wavefront.h
// holds what it computes and the table layouts): stage 0 starts each ray (unit
// direction, periodic tile, random stream), stage 1 walks it through soils,
// vegetation volumes and trunks, stage 2 adds the atmosphere. The per-ray
// state carries the ray from stage to stage. In short, with
// gamma = exp(-kappa L) per vegetation segment and tau the vegetation depth in
// front:
//   active:  sum over segments of 2 pi omega M(back) mu_z e^{-2 tau} (1 - gamma^2)
//            + soil row e^{-2 tau} + (max_depth >= 2) trunk x ground pairs,
//            all times the atmosphere's t^2;
//   passive: one backward path of max_depth events; emission (1 - omega) T_v
//            per collision (or times 1 - gamma without collisions), soil and
//            trunk rows (TB) plus Gamma times what the mirrored path sees.
#extension GL_EXT_ray_query : require
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 64) in;

#include "linear_index.glsl"
#include "microwave_wraps.glsl"
#include "pcg32.glsl"
#include "ray_geometry.glsl"
#include "table_entry.glsl"

struct Primitive {
    vec4 normal;
    int material;
    // Of record first + k of an instance: the caller's index within it of the
    // triangle its bottom level numbers k.
    uint caller;
    uint reserved1, reserved2;
    vec4 corners[3];  // world, w unused
};

struct Vegetation {
    float extinction;  // 1/m
    float albedo;
    float temperature;  // K
    float unused[5];
};

struct Trunk {
    float radius, trunk_length, water, temperature;
    float axis_x, axis_y, axis_z;
    float unused;
};

struct TableInfo {
    uint mueller_offset, mueller_count;
    uint cosine_offset, cosine_count;
    uint azimuth_offset, azimuth_count;
    uint incidence_nodes, scattered_bins;
};

// 40 words per ray.
struct RayState {
    vec4 origin;     // xyz; w: 1 when the primary ray meets a surface
    vec4 direction;  // unit; w: vertical cosine of the ray
    uvec4 rng;       // state (low, high), increment (low, high)
    vec4 result;     // the four results before the atmosphere
    uint reserved[24];
};

layout(set = 0, binding = 0) uniform accelerationStructureEXT scene;
layout(std430, set = 0, binding = 1) readonly buffer Origins { vec4 origins[]; };
layout(std430, set = 0, binding = 2) readonly buffer Directions { vec4 directions[]; };
layout(std430, set = 0, binding = 3) readonly buffer Primitives { Primitive primitives[]; };
layout(std430, set = 0, binding = 4) readonly buffer InstanceOffsets { int instance_offsets[]; };
layout(std430, set = 0, binding = 5) readonly buffer MaterialMap { int material_map[]; };
layout(std430, set = 0, binding = 6) readonly buffer PassiveSoil { float passive_soil[]; };
layout(std430, set = 0, binding = 7) readonly buffer ActiveSoil { float active_soil[]; };
layout(std430, set = 0, binding = 9) readonly buffer VegetationRecords { Vegetation vegetation[]; };
layout(std430, set = 0, binding = 10) readonly buffer TableInfos { TableInfo table_info[]; };
layout(std430, set = 0, binding = 11) readonly buffer MuellerLut { float mueller_lut[]; };
layout(std430, set = 0, binding = 12) readonly buffer CosineCdf { float cosine_cdf[]; };
layout(std430, set = 0, binding = 13) readonly buffer AzimuthCdf { float azimuth_cdf[]; };
layout(std430, set = 0, binding = 14) readonly buffer TrunkResponse { float trunk_response[]; };
layout(std430, set = 0, binding = 15) readonly buffer TrunkRecords { Trunk trunks[]; };
layout(std430, set = 0, binding = 16) readonly buffer TrunkDihedral { float trunk_dihedral[]; };
layout(std430, set = 0, binding = 17) readonly buffer DihedralGround { float dihedral_ground[]; };
layout(std430, set = 0, binding = 18) buffer States { RayState states[]; };
layout(std430, set = 0, binding = 19) buffer Results { vec4 results[]; };

layout(push_constant) uniform Push {
    uint ray_count;
    uint stage;
    uint active_mode;
    int max_depth;
    int soil_count;
    int vegetation_count;
    int response_table_size;
    uint zero0;
    int repetition_count;
    uint groups_x;
    int trunk_count;
    uint zero1;
    float air_temperature;
    float atmosphere_tau;
    float scene_x_size;
    float scene_y_size;
    uint first_ray;  // long runs are submitted in batches of rays: [first_ray, ray_end)
    uint ray_end;
    float scene_bottom;  // the heights the scene spans
    float scene_top;
} pc;

const float kCosmicBackground = 2.725;
const float kPi = 3.14159265;
const float kTwoPi = 6.2831855;
const int kMaxEvents = 1024;
const int kMaxCrossings = 256;
const uint kTrunkDihedralValues = 131584u;  // 257 x 256 (HH, VV)

const int kSky = 0;
const int kSoil = 1;
const int kVegetation = 2;
const int kTrunk = 3;
const int kInert = 4;
const int kCollision = 5;

bool active_run() { return pc.active_mode != 0u; }
bool tiled() { return scene_is_tiled(pc.repetition_count, pc.scene_x_size, pc.scene_y_size); }

// ---- tables ----

// Linear between the cosine nodes i / (R - 1) around mu; `first` is node 0.
vec4 response_row(uint table, uint first, float mu, uint width) {
    const int nodes = pc.response_table_size;
    const float x = clamp(mu, 0.0, 1.0) * float(nodes - 1);
    const int k = min(int(floor(x)), nodes - 2);
    const float f = x - float(k);
    const uint at = first + uint(k) * width;
    vec4 row = vec4(0.0);
    for (uint c = 0u; c < width; ++c) {
        float a, b;
        if (table == 0u) {
            a = passive_soil[at + c];
            b = passive_soil[at + width + c];
        } else if (table == 1u) {
            a = active_soil[at + c];
            b = active_soil[at + width + c];
        } else if (table == 2u) {
            a = trunk_response[at + c];
            b = trunk_response[at + width + c];
        } else {
            a = dihedral_ground[at + c];
            b = dihedral_ground[at + width + c];
        }
        row[c] = (1.0 - f) * a + f * b;
    }
    return row;
}

uint row_start(int entry, uint width) { return uint(entry * pc.response_table_size) * width; }

vec4 soil_row(int soil, float mu) { return response_row(active_run() ? 1u : 0u, row_start(soil, 4u), mu, 4u); }
vec4 trunk_row(int trunk, float mu) { return response_row(2u, row_start(trunk, 4u), mu, 4u); }
vec2 ground_pair(int soil, float mu) { return response_row(3u, row_start(soil, 2u), mu, 2u).xy; }

// The (I_V, I_H) block of vegetation `v`'s Mueller matrix for a ray of z
// cosine `c_in` scattered into z cosine `c_out` at azimuth difference `dphi`.
mat2 mueller_block(int v, float c_in, float c_out, float dphi) {
    const TableInfo t = table_info[v];
    if (t.mueller_count == 0u) return mat2(1.0 / (4.0 * kPi));
    const uint na = t.incidence_nodes, nb = t.scattered_bins, nc = t.azimuth_count / (na * nb);
    const uint a = na > 1u ? uint(round((clamp(c_in, -1.0, 1.0) + 1.0) * 0.5 * float(na - 1u))) : 0u;
    const uint b = min(uint((clamp(c_out, -1.0, 1.0) + 1.0) * 0.5 * float(nb)), nb - 1u);
    const float turn = dphi - kTwoPi * floor(dphi / kTwoPi);
    const uint c = min(uint(turn / kTwoPi * float(nc)), nc - 1u);
    const uint at = t.mueller_offset + 16u * ((a * nb + b) * nc + c);
    // Row-major M[p][q]; GLSL matrices are column-major.
    return mat2(mueller_lut[at + 0u], mueller_lut[at + 4u], mueller_lut[at + 1u], mueller_lut[at + 5u]);
}

// Index of the first CDF value above u among n from `first`, and that bin's probability.
uint draw_bin(uint first, uint n, float u, bool azimuth, out float probability) {
    uint k = 0u;
    while (k + 1u < n && (azimuth ? azimuth_cdf[first + k] : cosine_cdf[first + k]) <= u) ++k;
    const float hi = azimuth ? azimuth_cdf[first + k] : cosine_cdf[first + k];
    const float lo = k == 0u ? 0.0 : (azimuth ? azimuth_cdf[first + k - 1u] : cosine_cdf[first + k - 1u]);
    probability = hi - lo;
    return k;
}

// Unit vectors completing `d` to a right-handed frame.
void frame(vec3 d, out vec3 u, out vec3 w) {
    u = normalized(abs(d.z) < 0.999 ? cross(vec3(0.0, 0.0, 1.0), d) : cross(vec3(1.0, 0.0, 0.0), d));
    w = cross(d, u);
}

// A scattered direction of vegetation `v` and its solid-angle density.
vec3 scatter_direction(int v, vec3 d, inout Pcg32 rng, out float pdf) {
    const TableInfo t = table_info[v];
    const float u1 = pcg_next_float(rng), u2 = pcg_next_float(rng), u3 = pcg_next_float(rng),
                u4 = pcg_next_float(rng);
    float c_out, dphi;
    if (t.mueller_count == 0u) {
        c_out = 1.0 - 2.0 * u1;
        dphi = kTwoPi * u3;
        pdf = 1.0 / (4.0 * kPi);
    } else {
        const uint na = t.incidence_nodes, nb = t.scattered_bins, nc = t.azimuth_count / (na * nb);
        const uint a = na > 1u ? uint(round((clamp(d.z, -1.0, 1.0) + 1.0) * 0.5 * float(na - 1u))) : 0u;
        float pb, pcv;
        const uint b = draw_bin(t.cosine_offset + a * nb, nb, u1, false, pb);
        const uint c = draw_bin(t.azimuth_offset + (a * nb + b) * nc, nc, u3, true, pcv);
        c_out = -1.0 + 2.0 * (float(b) + u2) / float(nb);
        dphi = kTwoPi * (float(c) + u4) / float(nc);
        pdf = (pb * float(nb) * 0.5) * (pcv * float(nc) / kTwoPi);
    }
    // The azimuth difference is measured around z from the ray's own azimuth.
    const float s_out = sqrt(max(1.0 - c_out * c_out, 0.0));
    const float phi_in = abs(d.x) + abs(d.y) > 0.0 ? atan(d.y, d.x) : 0.0;
    const float phi = phi_in + dphi;
    return vec3(s_out * cos(phi), s_out * sin(phi), c_out);
}

// ---- tracing ----

struct Surface {
    int kind;  // kSky, kSoil, kVegetation, kTrunk, kInert or kCollision
    int entry;
    vec3 position;
    float position_error;  // along the normal
    vec3 normal;
    float distance;
};

// The closest surface along d from o, re-entering the periodic tile at most
// `repetition_count` times (kMaxMicrowaveWraps at most) while it may still
// meet a copy of the scene; `o` moves with the wraps. The walk looks at the
// stop word before its first trace and at every kCrossingsPerStopLook-th wrap
// (which the cap reaches only at its last tile); a path walks anew at every
// surface it meets, so a stopped call's paths end within the walk under way.
// A walk the word ends meets the sky. The first ray looks from `t_min` (0
// from a point offset off a surface or inside a volume, kRayTMin from the
// sensor), the rays past tile walls from kRayTMin.
Surface next_surface(inout vec3 o, vec3 d, float t_min) {
    Surface s;
    s.kind = kSky;
    s.entry = -1;
    s.distance = 0.0;
    for (int wraps = 0;; ++wraps) {
        if (walk_ends(wraps)) return s;
        float limit = kRayTMax;
        int axis = -1;
        if (tiled()) periodic_tile_exit(o, d, pc.scene_x_size, pc.scene_y_size, limit, axis);
        rayQueryEXT query;
        rayQueryInitializeEXT(query, scene, gl_RayFlagsOpaqueEXT, 0xFF, o, wraps == 0 ? t_min : kRayTMin, d, limit);
        while (rayQueryProceedEXT(query)) {
        }
        if (rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT) {
            const int instance = rayQueryGetIntersectionInstanceCustomIndexEXT(query, true);
            const int first = instance_offsets[instance];
            const int primitive =
                first + int(primitives[first + rayQueryGetIntersectionPrimitiveIndexEXT(query, true)].caller);
            const float t = rayQueryGetIntersectionTEXT(query, true);
            const Primitive p = primitives[primitive];
            const int m = material_map[p.material];
            const vec3 p0 = p.corners[0].xyz, p1 = p.corners[1].xyz, p2 = p.corners[2].xyz;
            const HitPoint point = surface_hit_point(o, d, t, p0, p1, p2,
                                                     rayQueryGetIntersectionBarycentricsEXT(query, true),
                                                     triangle_magnitude(p0, p1, p2));
            s.position = point.position;
            s.normal = p.normal.xyz;
            s.position_error = surface_error(point.magnitude, s.normal);
            s.distance += t;
            // The map's entries number the soil, then the vegetation, then the trunk records.
            const int vegetation = m - pc.soil_count, trunk = vegetation - pc.vegetation_count;
            if (table_has_entry(m, pc.soil_count)) {
                s.kind = kSoil;
                s.entry = m;
            } else if (table_has_entry(vegetation, pc.vegetation_count)) {
                s.kind = kVegetation;
                s.entry = vegetation;
            } else if (table_has_entry(trunk, pc.trunk_count)) {
                s.kind = kTrunk;
                s.entry = trunk;
            } else {
                s.kind = kInert;
            }
            return s;
        }
        if (axis < 0 || !tile_walk_goes_on(wraps, microwave_wrap_limit(pc.repetition_count), o, d, pc.scene_bottom,
                                           pc.scene_top))
            return s;
        s.distance += wrap_onto_ray_line(o, d, axis, limit, pc.scene_x_size, pc.scene_y_size);
    }
    return s;
}

// What a leg from o along d meets beyond the vegetation boundaries it
// crosses. Inside vegetation (`inside` >= 0) each segment adds its optical
// depth to `tau`; in active mode its backscatter to `sigma` (when
// `backscatter`); in passive mode its emission, times `weight`, to
// `emission`, and, when `collide`, a collision may end the leg (kCollision).
struct Leg {
    float tau;
    vec4 sigma;
    vec2 emission;
    vec2 weight;
};

// Its first ray looks from `t_min` (next_surface); the vegetation is counted
// from `lead_in` behind o, and from the plane of each boundary it enters by.
Surface walk(inout vec3 o, vec3 d, float t_min, inout int inside, bool backscatter, bool collide, inout Pcg32 rng,
             inout Leg leg, float lead_in) {
    Surface s;
    float lead = lead_in;
    for (int crossing = 0; crossing < kMaxCrossings; ++crossing) {
        s = next_surface(o, d, crossing == 0 ? t_min : kOffsetRayTMin);
        if (inside >= 0) {
            const Vegetation veg = vegetation[inside];
            const float span = s.kind == kSky ? 0.0 : s.distance + lead;
            const float kappa = max(veg.extinction, 0.0);
            if (active_run()) {
                if (backscatter) {
                    const mat2 m = mueller_block(inside, d.z, -d.z, kPi);
                    const float k = kTwoPi * veg.albedo * abs(d.z) * exp(-2.0 * leg.tau) *
                                    (1.0 - exp(-2.0 * kappa * span));
                    // (sigma_HH, sigma_HV, sigma_VH, sigma_VV) from M[p][q], p received, q sent (0 V, 1 H).
                    leg.sigma += k * vec4(m[1][1], m[0][1], m[1][0], m[0][0]);
                }
            } else {
                const float emitted = (1.0 - veg.albedo) * veg.temperature;
                if (collide && veg.albedo > 0.0) {
                    // Emission where the path collides: an isothermal scene gives every path its temperature.
                    const float free_path = -log(1.0 - min(pcg_next_float(rng), 0.99999994)) / kappa;
                    if (free_path < span) {
                        leg.emission += leg.weight * emitted;
                        s.kind = kCollision;
                        s.entry = inside;
                        s.position = o + (free_path > lead ? free_path - lead : 0.0) * d;
                        leg.tau += kappa * free_path;
                        return s;
                    }
                } else {
                    const float absorbed = 1.0 - exp(-kappa * span);
                    leg.emission += leg.weight * (emitted * absorbed);
                    leg.weight *= 1.0 - absorbed;
                }
            }
            leg.tau += kappa * span;
        }
        if (s.kind != kVegetation) return s;
        inside = dot3(d, s.normal) < 0.0 ? s.entry : -1;
        o = offset_ray_origin(s.position, s.position_error, s.normal, d);
        lead = medium_lead_in(s.position, o, s.normal, d);
    }
    s.kind = kInert;
    return s;
}

// One-way atmospheric transmittance along a ray of vertical cosine mu_z.
float atmosphere(float mu_z) {
    const float tau = pc.atmosphere_tau;
    return tau > 0.0 ? (mu_z > 0.0 ? exp(-tau / mu_z) : 0.0) : 1.0;
}

float sky(vec3 d) {
    const float t = atmosphere(abs(d.z));
    return kCosmicBackground * t + pc.air_temperature * (1.0 - t);
}

vec3 mirrored(vec3 d, vec3 n) { return d - 2.0 * dot3(d, n) * n; }

// ---- active ----

// Azimuth around the trunk axis from the reversed incident direction to the
// scattered one, signed; 0 when either lies along the axis.
float scattering_azimuth(vec3 axis_v, vec3 axis_h, vec3 k_in, vec3 k_out) {
    const vec2 pt = vec2(dot3(k_in, axis_v), dot3(k_in, axis_h));
    const vec2 pg = vec2(dot3(k_out, axis_v), dot3(k_out, axis_h));
    const float lt = length(pt), lg = length(pg);
    if (!(lt > 0.0) || !(lg > 0.0)) return 0.0;
    const vec2 u = -pt / lt, w = pg / lg;
    const float phi = acos(clamp(u.x * w.x + u.y * w.y, -1.0, 1.0));
    return u.x * w.y - u.y * w.x < 0.0 ? -phi : phi;
}

// The trunk's (HH, VV) pair for a ray along d and its ground leg g.
vec2 trunk_pair(int trunk, vec3 d, vec3 g) {
    const Trunk t = trunks[trunk];
    const float theta_a = acos(clamp(t.axis_z, -1.0, 1.0));
    const float phi_a = sqrt(max(1.0 - t.axis_z * t.axis_z, 0.0)) >= 1e-6 ? atan(t.axis_y, t.axis_x) : 0.0;
    const vec3 axis = vec3(sin(theta_a) * cos(phi_a), sin(theta_a) * sin(phi_a), cos(theta_a));
    const vec3 axis_h = vec3(-sin(phi_a), cos(phi_a), 0.0);
    const vec3 axis_v = vec3(cos(theta_a) * cos(phi_a), cos(theta_a) * sin(phi_a), -sin(theta_a));
    const float alpha = 0.5 * kPi - acos(clamp(-dot3(d, axis), -1.0, 1.0));
    const float phi = scattering_azimuth(axis_v, axis_h, d, g);
    const uint e = min(uint(round(abs(alpha) / (0.5 * kPi) * 256.0)), 256u);
    const float turn = phi - kTwoPi * floor(phi / kTwoPi);
    const uint k = uint(round(turn / kTwoPi * 256.0)) % 256u;
    const uint at = uint(trunk) * kTrunkDihedralValues + (e * 256u + k) * 2u;
    return vec2(trunk_dihedral[at], trunk_dihedral[at + 1u]);
}

vec4 active_path(vec3 o, vec3 d, inout Pcg32 rng) {
    Leg leg = Leg(0.0, vec4(0.0), vec2(0.0), vec2(1.0));
    int inside = -1;
    const Surface s = walk(o, d, kRayTMin, inside, true, false, rng, leg, 0.0);
    vec4 sigma = leg.sigma;
    if (s.kind == kSoil) {
        sigma += soil_row(s.entry, abs(dot3(d, s.normal))) * exp(-2.0 * leg.tau);
    } else if (s.kind == kTrunk && pc.max_depth >= 2) {
        const vec3 g = vec3(-d.x, -d.y, d.z);
        vec3 p = offset_ray_origin(s.position, s.position_error, s.normal, g);
        Leg ground = Leg(0.0, vec4(0.0), vec2(0.0), vec2(1.0));
        const Surface soil = walk(p, g, kOffsetRayTMin, inside, false, false, rng, ground,
                                  medium_lead_in(s.position, p, s.normal, g));
        if (soil.kind == kSoil) {
            const vec2 pair = trunk_pair(s.entry, d, g) * ground_pair(soil.entry, abs(dot3(g, soil.normal)));
            sigma += vec4(pair.x, 0.0, 0.0, pair.y) * exp(-2.0 * (leg.tau + ground.tau));
        }
    }
    return sigma;
}

// ---- passive ----

vec4 passive_path(vec3 o, vec3 d, inout Pcg32 rng) {
    vec2 weight = vec2(1.0);  // (H, V)
    vec2 brightness = vec2(0.0);
    vec2 first_gamma = vec2(0.0);
    bool seen_surface = false;
    int inside = -1;
    int events = 0;
    float t_min = kRayTMin;  // from the sensor; then from a collision or off a surface
    float lead = 0.0;        // off a surface, walk's lead_in
    const int budget = min(pc.max_depth, kMaxEvents);
    for (int step = 0; step <= kMaxEvents; ++step) {
        Leg leg = Leg(0.0, vec4(0.0), vec2(0.0), weight);
        const Surface s = walk(o, d, t_min, inside, false, events < budget, rng, leg, lead);
        t_min = kOffsetRayTMin;
        lead = 0.0;
        brightness += leg.emission;
        weight = leg.weight;
        if (s.kind == kSky) {
            brightness += weight * sky(d);
            break;
        }
        if (s.kind == kInert) break;
        if (s.kind == kCollision) {
            ++events;
            const Vegetation veg = vegetation[s.entry];
            float pdf;
            const vec3 next = scatter_direction(s.entry, d, rng, pdf);
            float dphi = 0.0;
            if (abs(d.x) + abs(d.y) > 0.0 && abs(next.x) + abs(next.y) > 0.0)
                dphi = atan(next.y, next.x) - atan(d.y, d.x);
            // Importance runs backward: w'[q] = sum_p w[p] M[p][q] (0 V, 1 H).
            const mat2 m = mueller_block(s.entry, d.z, next.z, dphi);
            const vec2 w_vh = vec2(weight.y, weight.x) * m;
            weight = pdf > 0.0 ? (veg.albedo / pdf) * vec2(w_vh.y, w_vh.x) : vec2(0.0);
            o = s.position;
            d = next;
            continue;
        }
        // A soil or a trunk: emits, then reflects specularly.
        const float mu = abs(dot3(d, s.normal));
        const vec4 row = s.kind == kSoil ? soil_row(s.entry, mu) : trunk_row(s.entry, mu);
        if (!seen_surface) first_gamma = row.zw;
        seen_surface = true;
        brightness += weight * row.xy;
        weight *= row.zw;
        ++events;
        const vec3 r = mirrored(d, s.normal);
        if (events >= budget) {
            brightness += weight * sky(r);
            break;
        }
        o = offset_ray_origin(s.position, s.position_error, s.normal, r);
        lead = medium_lead_in(s.position, o, s.normal, r);
        d = r;
    }
    return vec4(brightness, first_gamma);
}

// ---- stages ----

void start(uint i) {
    RayState s;
    const vec3 d = normalized(directions[i].xyz);
    vec3 o = origins[i].xyz;
    if (tiled()) enter_periodic_tile(o, d, pc.scene_x_size, pc.scene_y_size, o.z);
    const Pcg32 rng = pixel_stream(uvec2(i, 0u));
    s.origin = vec4(o, 0.0);
    s.direction = vec4(d, min(abs(d.z), 1.0));
    s.rng = uvec4(rng.state, rng.inc);
    s.result = vec4(0.0);
    states[i] = s;
}

void respond(uint i) {
    RayState s = states[i];
    Pcg32 rng;
    rng.state = s.rng.xy;
    rng.inc = s.rng.zw;
    vec3 o = s.origin.xyz;
    const vec3 d = s.direction.xyz;
    Surface first = next_surface(o, d, kRayTMin);
    s.origin.w = first.kind == kSky ? 0.0 : 1.0;
    o = s.origin.xyz;
    s.result = active_run() ? active_path(o, d, rng) : passive_path(o, d, rng);
    s.rng = uvec4(rng.state, rng.inc);
    states[i] = s;
}

void finish(uint i) {
    const RayState s = states[i];
    const float t = atmosphere(s.direction.w);
    vec4 out_value;
    if (active_run()) {
        out_value = s.result * (t * t);
    } else if (s.origin.w == 0.0) {
        const float up = kCosmicBackground * t + pc.air_temperature * (1.0 - t);
        out_value = vec4(up, up, 0.0, 0.0);
    } else {
        const float emitted = pc.air_temperature * (1.0 - t);
        out_value = vec4(s.result.xy * t + emitted, s.result.zw);
    }
    results[i] = out_value;
}

void main() {
    const uint i = pc.first_ray + linear_invocation_index();
    if (i >= pc.ray_end || i >= pc.ray_count) return;
    if (pc.stage == 0u) {
        start(i);
    } else if (pc.stage == 1u) {
        respond(i);
    } else {
        finish(i);
    }
}
