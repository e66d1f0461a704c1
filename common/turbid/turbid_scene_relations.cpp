/*
 * Checks scene relations for consistency, computes part volumes and hashes the content. Validation
 * goes from cheap to costly: shapes and counts, then owners, then each part's identity, ranges and
 * geometry, then the overlaps. The owner pass collects the set of media that the alias and overlap
 * checks look up, so it has to come first. Declared bounds and volumes are compared with values
 * recomputed from the triangles, within tolerances that follow floating-point spacing. Every
 * failed rule throws, and nothing in the relations is changed.
 */
#include "common/turbid/turbid_scene_relations.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "common/turbid/turbid_fnv1a.h"
#include "common/turbid/turbid_id_pair.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

using turbid::kTurbidNoIdentifier;

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

bool reserved(uint64_t id) { return id == 0 || id == kTurbidNoIdentifier; }

// The larger distance from v to its finite neighbours (0 when it has none).
template <class T>
double spacing(T v) {
    // The gaps on the two sides differ at powers of two: 1.0f has 2^-23 above and 2^-24 below, so
    // the result is 2^-23. At the largest finite value the infinite neighbour is skipped and the
    // other one counts.
    double widest = 0.0;
    for (const T toward : {std::numeric_limits<T>::infinity(), -std::numeric_limits<T>::infinity()}) {
        const T neighbour = std::nextafter(v, toward);
        if (std::isfinite(neighbour)) {
            widest = std::max(widest, std::fabs(static_cast<double>(neighbour) - static_cast<double>(v)));
        }
    }
    return widest;
}

// Declared float32 bound d against the geometric bound g of an axis whose
// geometric extent is `extent`.
bool bound_matches(double g, float d, double extent) {
    // Usually the float spacing decides: at 8 it allows 2^-20, far more than 8 x 2^-48. Near zero
    // the spacing almost vanishes and the extent takes over: a bound of 0 on an axis of extent 1
    // allows 2^-48.
    const double s = std::max({std::fabs(static_cast<double>(d)), std::fabs(g), extent});
    double relative = s * 0x1p-48;
    if (s < DBL_MIN) {
        const uint64_t bits = 16;  // a few subnormal steps
        // The bit pattern 16 is the double 16 x 2^-1074 = 2^-1070, which is also what the product
        // above gives at s = DBL_MIN. Below that the product would shrink towards 0.
        std::memcpy(&relative, &bits, sizeof relative);
    }
    const double tolerance = std::max({relative, spacing(d), spacing(static_cast<float>(g))});
    return std::fabs(g - static_cast<double>(d)) <= tolerance;
}

bool volume_matches(double computed, double declared, double bounds_volume) {
    // The box volume counts because rounding errors in the sum grow with the part's extent, not
    // with the little it may enclose. Two volumes near 1 in a box of 8 may differ by 2^-44, while
    // the spacing term alone would allow 2^-49.
    const double relative = std::max({bounds_volume, computed, declared}) * 0x1p-47;
    const double spacing_tolerance = 8.0 * std::max(spacing(computed), spacing(declared));
    return std::fabs(computed - declared) <= std::max(relative, spacing_tolerance);
}

bool finite_ordered(const TurbidScenePartRelation& p) {
    for (int axis = 0; axis < 3; ++axis) {
        // The strict comparison also refuses a part that is flat along an axis.
        if (!is_finite_float(p.shift[axis]) || !is_finite_float(p.bounds_min[axis]) ||
            !is_finite_float(p.bounds_max[axis]) || !(p.bounds_min[axis] < p.bounds_max[axis])) {
            return false;
        }
    }
    return true;
}

bool zero_shift(const TurbidScenePartRelation& p) { return p.shift[0] == 0 && p.shift[1] == 0 && p.shift[2] == 0; }

bool range_fits(uint64_t offset, uint64_t count, uint64_t available) {
    // Subtracts instead of adding so that nothing wraps: offset 10 with count 2^64 - 5 would sum
    // to 5 and seem to fit in 20. The first test keeps the subtraction from going below zero.
    return offset <= available && count <= available - offset;
}

// Every undirected edge must be used by exactly two faces, once in each
// direction. Keys pack the smaller index above the larger.
void require_closed_oriented_surface(const std::vector<uint32_t>& triangles, const TurbidScenePartRelation& p) {
    struct EdgeUse {
        uint32_t uses = 0;
        int64_t direction = 0;
    };
    std::unordered_map<uint64_t, EdgeUse> edges;
    edges.reserve(3 * p.triangle_count);
    for (uint64_t t = p.triangle_offset; t < p.triangle_offset + p.triangle_count; ++t) {
        const uint32_t* v = &triangles[3 * t];
        if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0]) fail("Turbid scene part contains a degenerate face");
        for (int k = 0; k < 3; ++k) {
            const uint32_t from = v[k], to = v[(k + 1) % 3];
            EdgeUse& edge = edges[(uint64_t{std::min(from, to)} << 32) | std::max(from, to)];
            ++edge.uses;
            // Two faces that cross the edge in opposite directions cancel to 0.
            edge.direction += from < to ? 1 : -1;
        }
    }
    for (const auto& [key, edge] : edges) {
        // Both tests are needed. Two faces wound the same way give 2 uses but a direction of 2 or
        // -2, and four faces on one edge can cancel to 0.
        if (edge.uses != 2 || edge.direction != 0) fail("Turbid scene part is not a consistently oriented closed surface");
    }
}

// Checks the part's triangles against its declared bounds and volume; the
// ranges are known to lie inside the relation's arrays.
void validate_part_geometry(const TurbidSceneRelations& r, const TurbidScenePartRelation& p) {
    const uint64_t vertex_end = p.vertex_offset + p.vertex_count;
    for (uint64_t i = 3 * p.triangle_offset; i < 3 * (p.triangle_offset + p.triangle_count); ++i) {
        // Indices count from the start of the whole vertex array, not from the part, and a part
        // may use only its own vertices. The edge and volume checks below rely on this.
        if (r.triangles[i] < p.vertex_offset || r.triangles[i] >= vertex_end) {
            fail("Turbid scene part triangle crosses a geometry range");
        }
    }
    double lo[3], hi[3];
    for (int axis = 0; axis < 3; ++axis) {
        lo[axis] = std::numeric_limits<double>::infinity();
        hi[axis] = -std::numeric_limits<double>::infinity();
    }
    for (uint64_t v = p.vertex_offset; v < vertex_end; ++v) {
        for (int axis = 0; axis < 3; ++axis) {
            const float c = r.vertices[3 * v + axis];
            if (!is_finite_float(c)) fail("Turbid scene part vertex must be finite");
            // The bounds cover every vertex in the range, including one that no triangle uses.
            lo[axis] = std::min(lo[axis], static_cast<double>(c));
            hi[axis] = std::max(hi[axis], static_cast<double>(c));
        }
    }
    double bounds_volume = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double extent = hi[axis] - lo[axis];
        bounds_volume *= extent;
        if (!bound_matches(lo[axis], p.bounds_min[axis], extent) || !bound_matches(hi[axis], p.bounds_max[axis], extent)) {
            fail("Turbid scene part bounds do not match authoritative geometry");
        }
    }
    require_closed_oriented_surface(r.triangles, p);
    const double volume = std::fabs(r.part_signed_volume(p.vertex_offset, p.triangle_offset, p.triangle_count)) / 6.0;
    if (!(volume > 0.0 && std::isfinite(volume) && volume_matches(volume, p.volume, bounds_volume))) {
        fail("Turbid scene part volume does not match authoritative geometry");
    }
}

// Fills `media` with each owner's medium and returns each owner's index by
// owner identifier.
std::unordered_map<uint64_t, std::size_t> validate_owners(const std::vector<TurbidSceneOwnerRelation>& owners,
                                                          std::unordered_set<uint64_t>& media) {
    std::unordered_map<uint64_t, std::size_t> by_id;
    by_id.reserve(owners.size());
    media.reserve(owners.size());
    for (std::size_t i = 0; i < owners.size(); ++i) {
        const TurbidSceneOwnerRelation& o = owners[i];
        if (reserved(o.owner_id) || reserved(o.instance_id) || reserved(o.model_id) || reserved(o.medium_id) ||
            reserved(o.domain_key)) {
            fail("Turbid scene owner stable identifier is reserved");
        }
        // A medium belongs to one owner only, so two owners with the same medium are refused even
        // when their identifiers differ.
        if (!by_id.emplace(o.owner_id, i).second || !media.insert(o.medium_id).second) {
            fail("duplicate Turbid scene owner or medium identifier");
        }
    }
    return by_id;
}

void validate_overlaps(const std::vector<TurbidSceneOverlapRelation>& overlaps,
                       const std::unordered_set<uint64_t>& media) {
    std::unordered_set<turbid::TurbidIdPair, turbid::TurbidIdPairHash> seen;
    seen.reserve(overlaps.size());
    for (const TurbidSceneOverlapRelation& o : overlaps) {
        // The strict order refuses a medium paired with itself and a reversed pair, so (9, 4)
        // can't slip past the duplicate test below as something other than (4, 9).
        if (!(o.first_medium_id < o.second_medium_id) || media.count(o.first_medium_id) == 0 ||
            media.count(o.second_medium_id) == 0) {
            fail("invalid Turbid global overlap relation");
        }
        if (!seen.emplace(o.first_medium_id, o.second_medium_id).second) fail("duplicate Turbid global overlap relation");
    }
}

// Index of element `k` of record `i` in a flat array of records of `width`
// values; an index that would wrap becomes one that .at() refuses.
std::size_t flat_index(uint64_t i, uint64_t width, uint64_t k) {
    // The test is rearranged so that it can't overflow itself. The largest size_t is beyond any
    // vector's size, so .at() throws std::out_of_range for it.
    if (i > (std::numeric_limits<std::size_t>::max() - k) / width) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(i * width + k);
}


}  // namespace

void TurbidSceneRelations::validate() const {
    if (contract_revision != kTurbidSceneRelationContractRevision) {
        fail("incompatible Turbid scene relation contract revision");
    }
    if (relation_revision == 0) fail("Turbid scene relation revision must be non-zero");
    if (vertices.size() % 3 != 0 || triangles.size() % 3 != 0) fail("Turbid scene part geometry shape mismatch");
    require_native_index(owners.size(), "Turbid scene owner");
    require_native_index(parts.size(), "Turbid scene part");
    require_native_index(overlaps.size(), "Turbid scene overlap");

    std::unordered_set<uint64_t> media;
    // Also fills media, which the alias checks and validate_overlaps() read.
    const std::unordered_map<uint64_t, std::size_t> owner_index = validate_owners(owners, media);

    const uint64_t vertex_count_total = vertices.size() / 3;
    const uint64_t triangle_count_total = triangles.size() / 3;
    std::vector<uint8_t> owner_has_part(owners.size(), 0);
    std::unordered_set<uint64_t> part_ids, backend_instances, aliases;
    part_ids.reserve(parts.size());
    backend_instances.reserve(parts.size());
    for (const TurbidScenePartRelation& p : parts) {
        const auto owner = owner_index.find(p.owner_id);
        const bool identity_ok = owner != owner_index.end() && !reserved(p.part_id) &&
                                 p.medium_id == owners[owner->second].medium_id &&
                                 p.domain_key == owners[owner->second].domain_key && p.backend_instance_id >= 0;
        if (!identity_ok || !part_ids.insert(p.part_id).second) fail("invalid Turbid scene part ownership or identity");
        // The identity test above has already refused negative values, so the cast keeps the
        // number.
        if (!backend_instances.insert(static_cast<uint64_t>(p.backend_instance_id)).second) {
            fail("duplicate Turbid scene part backend instance identity");
        }
        const bool periodic = p.alias_medium_id != kTurbidNoIdentifier;
        // An alias must be a medium that no owner holds and that no other part uses as its alias.
        // The insert runs only for periodic parts, so the "no identifier" value never counts as a
        // repeat.
        if (periodic && (p.alias_medium_id == 0 || p.alias_medium_id == p.medium_id || media.count(p.alias_medium_id) ||
                         !aliases.insert(p.alias_medium_id).second)) {
            fail("invalid or duplicate Turbid periodic alias identity");
        }
        if (!finite_ordered(p)) fail("invalid Turbid scene part bounds or shift");
        // Equal flags are the two bad cases: an alias without a shift, or a shift without an
        // alias.
        if (periodic == zero_shift(p)) fail("Turbid scene part alias/shift structure is inconsistent");
        owner_has_part[owner->second] = 1;
        if (!(std::isfinite(p.volume) && p.volume > 0.0)) fail("Turbid scene part volume must be positive");
        // Must pass before validate_part_geometry(), which indexes the arrays unchecked. Four
        // vertices and four triangles make a tetrahedron, the smallest closed surface of this
        // kind.
        if (!range_fits(p.vertex_offset, p.vertex_count, vertex_count_total) ||
            !range_fits(p.triangle_offset, p.triangle_count, triangle_count_total) || p.vertex_count < 4 ||
            p.triangle_count < 4) {
            fail("Turbid scene part geometry range is invalid");
        }
        validate_part_geometry(*this, p);
    }
    if (std::find(owner_has_part.begin(), owner_has_part.end(), 0) != owner_has_part.end()) {
        fail("Turbid scene owner requires an authoritative part");
    }
    validate_overlaps(overlaps, media);
}

double TurbidSceneRelations::part_signed_volume(uint64_t vertex_offset, uint64_t triangle_offset,
                                                uint64_t triangle_count) const {
    // Returns before the reference vertex is read, since an empty part's offset may lie at the end
    // of the array.
    if (triangle_count == 0) return 0.0;
    auto vertex = [&](uint64_t i, double out[3]) {
        for (uint64_t k = 0; k < 3; ++k) out[k] = vertices.at(flat_index(i, 3, k));
    };
    double r[3];
    // Coordinates are taken relative to the part's first vertex. For a closed surface the
    // reference point doesn't change the exact sum, but it keeps the terms small when the part
    // lies far from the origin.
    vertex(vertex_offset, r);
    double sum = 0.0, compensation = 0.0;
    for (uint64_t t = 0; t < triangle_count; ++t) {
        // Also refuses a triangle offset whose sum with t wraps.
        const uint64_t triangle = triangle_offset + t >= triangle_offset ? triangle_offset + t : kTurbidNoIdentifier;
        double a[3], b[3], c[3];
        vertex(triangles.at(flat_index(triangle, 3, 0)), a);
        vertex(triangles.at(flat_index(triangle, 3, 1)), b);
        vertex(triangles.at(flat_index(triangle, 3, 2)), c);
        for (int k = 0; k < 3; ++k) {
            a[k] -= r[k];
            b[k] -= r[k];
            c[k] -= r[k];
        }
        // The triple product is six times the signed volume of the tetrahedron between the
        // reference vertex and the face. With corners at the origin and the three unit points, the
        // faces touching the origin give 0 and the last gives 1 or -1, so the volume is 1/6.
        const double term = a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
                            a[2] * (b[0] * c[1] - b[1] * c[0]);
        // Neumaier's compensated sum.
        const double next = sum + term;
        // Keeps what the addition rounds away: 2^53 + 1 stays 2^53, and the lost 1 goes into the
        // compensation. Reordering these operations, as fast-math options allow, would cancel it
        // to 0.
        compensation += std::fabs(sum) >= std::fabs(term) ? (sum - next) + term : (term - next) + sum;
        sum = next;
    }
    return sum + compensation;
}

// Records are hashed in stored order, so the same relations listed differently give another hash.
// The two revision numbers aren't included, so a change to them alone leaves the hash as it was.
uint64_t turbid_scene_relations_content_hash(const TurbidSceneRelations& r) {
    turbid::TurbidFnv1a h;
    for (const TurbidSceneOwnerRelation& o : r.owners) {
        for (uint64_t v : {o.owner_id, o.instance_id, o.model_id, o.medium_id, o.domain_key}) h.u64(v);
    }
    for (const TurbidScenePartRelation& p : r.parts) {
        for (uint64_t v : {p.part_id, p.owner_id, p.medium_id, p.alias_medium_id, p.domain_key}) h.u64(v);
        h.i32(p.backend_instance_id);
        for (const auto* triple : {&p.shift, &p.bounds_min, &p.bounds_max}) {
            for (float v : *triple) h.f32(v);
        }
        h.f64(p.volume);
        for (uint64_t v : {p.vertex_offset, p.vertex_count, p.triangle_offset, p.triangle_count}) h.u64(v);
    }
    for (const TurbidSceneOverlapRelation& o : r.overlaps) {
        h.u64(o.first_medium_id);
        h.u64(o.second_medium_id);
    }
    for (float v : r.vertices) h.f32(v);
    for (uint32_t v : r.triangles) h.u32(v);
    // 0 marks relations that were never committed.
    return h.value() == 0 ? 1 : h.value();
}

}  // namespace tarn::backend
