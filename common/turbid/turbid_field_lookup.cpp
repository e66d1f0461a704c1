/*
 * Answers point-and-normal queries against a field of the scene. lookup_turbid_field resolves the
 * token once, then per query picks an owner, quantises the point in that owner's box, descends to
 * a cell and climbs towards the root until the normal's bin holds weight. The owner comes either
 * from a selector, which is checked against the scene's relations, or from a search over the
 * field's owners; both end in the same solid-angle test of a part's triangles. Queries are
 * expected to have passed validate_turbid_field_queries first, and a query without an answer
 * throws, so no partial result is returned.
 */
#include "common/turbid/turbid_field_lookup.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>

#include "common/turbid/turbid_field_tree.h"

namespace tarn::backend {
namespace {

constexpr uint64_t kNone = turbid::kTurbidNoIdentifier;

// Being noreturn lets the owner searches below end on a call to it without a return value.
[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

const TurbidSceneOwnerRelation* relation_owner(const TurbidSceneRelations& relations, uint64_t owner_id) {
    for (const TurbidSceneOwnerRelation& o : relations.owners) {
        if (o.owner_id == owner_id) return &o;
    }
    return nullptr;
}

// A field stores its owners by instance, model and medium rather than by owner_id, so the way back
// to the scene's relation matches all three.
const TurbidSceneOwnerRelation* relation_owner_of(const TurbidSceneRelations& relations,
                                                  const TurbidFieldOwnerKey& key) {
    for (const TurbidSceneOwnerRelation& o : relations.owners) {
        if (o.instance_id == key.instance_id && o.model_id == key.model_id && o.medium_id == key.medium_id) return &o;
    }
    return nullptr;
}

bool inside_bounds(const TurbidFieldBounds& b, const float p[3]) {
    // Faces count as inside, and the negated comparison turns a NaN coordinate away.
    for (int axis = 0; axis < 3; ++axis) {
        if (!(b[axis] <= p[axis] && p[axis] <= b[axis + 3])) return false;
    }
    return true;
}

// The field owner the selector names for point p.
uint64_t selected_owner(const TurbidSceneResidency& scene, const OwnedTurbidField& field, uint64_t o, uint64_t m,
                        uint64_t a, const float p[3]) {
    // An alias equal to the owner's own medium is refused: the owner's own parts are named by
    // kNone, not by repeating the medium.
    if (o == 0 || o == kNone || m == 0 || m == kNone || a == 0 || a == m) {
        fail("Turbid field owner selection requires stable owner and medium IDs");
    }
    const TurbidSceneRelations& relations = scene.domains.relations;
    const uint64_t domain_key = scene.domains.resident(field.domain_id).domain_key();
    const TurbidSceneOwnerRelation* owner = relation_owner(relations, o);
    // The domain key ties the selector to this field: an owner that exists in the scene but
    // belongs to another domain is refused here.
    if (owner == nullptr || owner->medium_id != m || owner->domain_key != domain_key) {
        fail("Turbid field owner selector does not belong to this domain");
    }
    if (a != kNone) {
        bool aliased = false;
        // Checked apart from the point test, so that an alias the owner does not have is reported
        // differently from a point outside the parts of a valid one.
        for (const TurbidScenePartRelation& part : relations.parts) aliased |= part.owner_id == o && part.alias_medium_id == a;
        if (!aliased) fail("Turbid field resolved alias does not belong to its owner");
    }
    bool inside = false;
    for (const TurbidScenePartRelation& part : relations.parts) {
        // The alias must match exactly. With kNone just the owner's own parts are tried, so a
        // point that lies in a periodic copy alone is refused.
        if (part.owner_id == o && part.alias_medium_id == a && turbid_part_contains_point(relations, part, p)) {
            inside = true;
            break;
        }
    }
    if (!inside) fail("Turbid field lookup lies outside the selected authoritative part union");
    // The result is the position in the field's owner list, not the scene's owner_id; owner_bounds
    // is indexed by the same position.
    for (uint64_t l = 0; l < field.owner_keys.size(); ++l) {
        const TurbidFieldOwnerKey& key = field.owner_keys[l];
        if (key.instance_id == owner->instance_id && key.model_id == owner->model_id &&
            key.medium_id == owner->medium_id) {
            return l;
        }
    }
    fail("Turbid field selector has no resident owner");
}

// The only field owner whose geometry holds p.
uint64_t enclosing_owner(const TurbidSceneResidency& scene, const OwnedTurbidField& field, const float p[3]) {
    const TurbidSceneRelations& relations = scene.domains.relations;
    uint64_t hits = 0, hit = 0;
    for (uint64_t l = 0; l < field.owner_keys.size(); ++l) {
        // The box rejects most of the work before the triangle loop. It has no tolerance, so the
        // 1e-6 of the part test cannot admit a point outside the box.
        if (!inside_bounds(field.owner_bounds[l], p)) continue;
        const TurbidSceneOwnerRelation* owner = relation_owner_of(relations, field.owner_keys[l]);
        if (owner == nullptr) continue;
        for (const TurbidScenePartRelation& part : relations.parts) {
            if (part.owner_id == owner->owner_id && turbid_part_contains_point(relations, part, p)) {
                // Leaving at the first part counts an owner once even where its parts overlap; two
                // hits therefore mean two different owners, which is the ambiguous case.
                ++hits;
                hit = l;
                break;
            }
        }
    }
    if (hits == 0) fail("Turbid field lookup is outside every field owner");
    if (hits > 1) fail("Turbid field lookup is ambiguous without a stable owner/medium selector");
    return hit;
}

double channel_sum(const TurbidFieldBin& bin, TurbidFieldSourceKind kind) {
    switch (kind) {
        case TurbidFieldSourceKind::kDirect: return bin.direct_sum;
        case TurbidFieldSourceKind::kDiffuse: return bin.diffuse_sum;
        case TurbidFieldSourceKind::kSource: break;
    }
    // kSource leaves the switch and ends here, which also gives the function a return on every
    // path.
    return bin.source_sum;
}

}  // namespace

TurbidFieldSourceKind parse_turbid_field_source_kind(std::string_view text) {
    if (text == "source") return TurbidFieldSourceKind::kSource;
    if (text == "direct") return TurbidFieldSourceKind::kDirect;
    if (text == "diffuse") return TurbidFieldSourceKind::kDiffuse;
    throw std::invalid_argument("unknown Turbid field source kind: " + std::string(text));
}

void validate_turbid_field_queries(const float* positions, const float* normals, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        double length2 = 0.0;
        for (uint64_t j = 0; j < 3; ++j) {
            const double p = positions[3 * i + j], n = normals[3 * i + j];
            // The comparison with DBL_MAX is false for infinity and for NaN, so one test refuses
            // both.
            if (!(std::fabs(p) <= DBL_MAX) || !(std::fabs(n) <= DBL_MAX)) {
                fail("Turbid field lookup position/normal must be finite");
            }
            // Squared in float64, where even the smallest float32 value, about 1.4e-45, has a
            // square above zero; a tiny normal is not mistaken for a zero one.
            length2 += n * n;
        }
        if (!(length2 > 0.0)) fail("Turbid field lookup normal must be non-zero");
    }
}

TurbidFieldLookupResult turbid_field_lookup_rows(uint64_t count) {
    TurbidFieldLookupResult result;
    result.values.resize(count);
    result.matched_depth.resize(count);
    result.fallback_depth.resize(count);
    return result;
}

TurbidFieldLookupResult lookup_turbid_field(const TurbidSceneResidency& scene, const TurbidFieldToken& token,
                                            const float* positions, const float* normals, uint64_t count,
                                            TurbidFieldSourceKind kind, const TurbidFieldOwnerSelectors& selectors) {
    TurbidFieldLookupResult result = turbid_field_lookup_rows(count);
    if (count == 0) return result;

    // Nothing a query does changes the scene, so one resolution answers for all.
    const OwnedTurbidField& field = scene.fields.resolve(token, scene.domains, scene.states);
    // Built once and shared by the whole batch, since the field stays the same between queries.
    const TurbidFieldTree tree(field);
    for (uint64_t i = 0; i < count; ++i) {
        const float* p = positions + 3 * i;
        const float* n = normals + 3 * i;
        const uint64_t owner = choose_turbid_field_owner(scene, field, selectors, i, p);
        const TurbidFieldCoordinates q = quantise_turbid_field_position(p, field.owner_bounds[owner]);
        uint64_t cell = tree.descend(owner, q, [](uint64_t) {});
        result.matched_depth[i] = field.cells[cell].depth;

        const auto bin = static_cast<std::size_t>(turbid_field_orientation_bin(n[0], n[1], n[2]));
        // An empty bin has no mean, so the parent's bin of the same orientation is tried next. If
        // the cell at depth 6 and its parent are empty but depth 4 has weight, matched_depth is 6
        // and fallback_depth 4. A root with an empty bin ends the lookup.
        while (!(field.cells[cell].bins[bin].weight > 0.0)) {
            if (field.cells[cell].parent_index == kTurbidRootParent) {
                fail("Turbid field orientation has no populated ancestor");
            }
            cell = field.cells[cell].parent_index;
        }
        const TurbidFieldBin& used = field.cells[cell].bins[bin];
        result.fallback_depth[i] = field.cells[cell].depth;
        // The loop above left a weight greater than zero, so the division is defined: a channel
        // sum of 3 over a weight of 2 answers 1.5.
        result.values[i] = static_cast<float>(channel_sum(used, kind) / used.weight);
    }
    return result;
}

uint64_t choose_turbid_field_owner(const TurbidSceneResidency& scene, const OwnedTurbidField& field,
                                   const TurbidFieldOwnerSelectors& selectors, uint64_t i, const float p[3]) {
    // Presence is judged by owner_ids alone, so a caller that sets it must supply the other two
    // arrays for query i as well.
    return selectors.present() ? selected_owner(scene, field, selectors.owner_ids[i], selectors.medium_ids[i],
                                                selectors.resolved_alias_medium_ids[i], p)
                               : enclosing_owner(scene, field, p);
}

bool turbid_part_contains_point(const TurbidSceneRelations& relations, const TurbidScenePartRelation& part,
                                const float p[3]) {
    constexpr double kTolerance = 1e-6;
    const double x[3] = {p[0], p[1], p[2]};
    for (int axis = 0; axis < 3; ++axis) {
        // A cheap rejection before the triangles, widened so that rounding does not drop a point
        // on the surface. NaN fails it too.
        if (!(part.bounds_min[axis] - kTolerance <= x[axis] && x[axis] <= part.bounds_max[axis] + kTolerance)) {
            return false;
        }
    }
    if (part.triangle_count == 0) return false;
    double omega = 0.0;
    for (uint64_t t = part.triangle_offset; t < part.triangle_offset + part.triangle_count; ++t) {
        double v[3][3];
        double length[3];
        for (int k = 0; k < 3; ++k) {
            // Triangles are flat triples of vertex indices and vertices flat triples of floats.
            // The at() calls throw std::out_of_range on an index beyond either array.
            const uint64_t vertex = relations.triangles.at(3 * t + k);
            for (int axis = 0; axis < 3; ++axis) {
                v[k][axis] = static_cast<double>(relations.vertices.at(3 * vertex + axis)) - x[axis];
            }
            length[k] = std::sqrt(v[k][0] * v[k][0] + v[k][1] * v[k][1] + v[k][2] * v[k][2]);
            // At a vertex a length is zero and the triangle's angle is undefined, so the point is
            // accepted before the formula is reached.
            if (length[k] <= kTolerance) return true;  // on a vertex
        }
        const double* a = v[0];
        const double* b = v[1];
        const double* c = v[2];
        const double bc[3] = {b[1] * c[2] - b[2] * c[1], b[2] * c[0] - b[0] * c[2], b[0] * c[1] - b[1] * c[0]};
        const double triple = a[0] * bc[0] + a[1] * bc[1] + a[2] * bc[2];
        const double ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        const double ac = a[0] * c[0] + a[1] * c[1] + a[2] * c[2];
        const double bdotc = b[0] * c[0] + b[1] * c[1] + b[2] * c[2];
        // The signed solid angle of the triangle seen from p, by the Van Oosterom-Strackee
        // formula. atan2 keeps the right quadrant when the denominator is negative, which a plain
        // arctangent of the quotient would lose.
        omega += 2.0 * std::atan2(triple, length[0] * length[1] * length[2] + ab * length[2] + ac * length[1] +
                                              bdotc * length[0]);
    }
    // A closed surface sums to 4 pi in magnitude from inside and 0 from outside, so 2 pi is the
    // midpoint. From the centre of a cube, 12 triangles add up to about 12.57. The absolute value
    // accepts either winding.
    return std::fabs(omega) > 6.283185307179586;
}

}  // namespace tarn::backend
