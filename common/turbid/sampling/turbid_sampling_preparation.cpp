/*
 * Validates a sampling request and turns it into per-owner data that a candidate generator can use
 * directly: world-space corners, sample weight, stream key, identifier tag and boundary hierarchy.
 * prepare_request drives the work: request-wide checks and offset tables come first, then each
 * owner's boundary is validated before prepare_owner reads its triangles. The sets of tags and
 * stream keys span all owners, so a collision between any two refuses the whole request. Failures
 * are thrown, so no partly prepared request is returned.
 */
#include "common/turbid/sampling/turbid_sampling_preparation.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "common/turbid/sampling/closed_triangle_boundary.h"
#include "common/turbid/sampling/turbid_boundary_volume.h"
#include "common/turbid/sampling/turbid_sampling_hash.h"
#include "common/turbid/turbid_accepted_samples.h"
#include "common/turbid/turbid_object_to_world.h"
#include "common/validation/request_validators.h"

namespace tarn::backend::turbid_sampling_debug_detail {
namespace {

using turbid::TurbidDomainComponent;
using turbid::TurbidSamplingDebugRequest;
using turbid::sampling_detail::TurbidSamplingFloat3;
using turbid::sampling_detail::TurbidSamplingFloat4;

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

// Sets the default candidate limit of an owner when the request gives none: a budget of 100 allows
// 102400 candidates.
constexpr uint32_t kCandidatesPerAcceptedSample = 1024;

// An offset table with no entries counts as not supplied.
bool present(const turbid::TurbidSpan<uint64_t>& offsets) { return offsets.count != 0; }

// Checks the owner and part offset tables; returns whether owners have
// ranges of their own.
bool check_offset_tables(const TurbidSamplingDebugRequest& r) {
    if (present(r.component_vertex_offsets) != present(r.component_triangle_offsets)) {
        fail("Turbid per-owner geometry offsets must be supplied together");
    }
    // Without owner tables, each owner is later given the request's whole triangle list.
    if (!present(r.component_vertex_offsets)) return false;

    const uint64_t owners = r.description.components.count;
    const uint64_t n = r.vertices.count, m = r.triangles.count;
    validate_offsets(r.component_vertex_offsets.data, r.component_vertex_offsets.count, owners + 1, n,
                     "Turbid owner vertex");
    validate_offsets(r.component_triangle_offsets.data, r.component_triangle_offsets.count, owners + 1, m,
                     "Turbid owner triangle");
    for (uint64_t k = 0; k < owners; ++k) {
        // A closed surface needs at least four vertices and four triangles, as a tetrahedron has.
        // The subtraction is unsigned, so it relies on offsets that do not decrease.
        if (r.component_vertex_offsets[k + 1] - r.component_vertex_offsets[k] <= 3 ||
            r.component_triangle_offsets[k + 1] - r.component_triangle_offsets[k] <= 3) {
            fail("Turbid owner geometry is missing a closed boundary");
        }
    }

    // Each present() adds 0 or 1, so only a sum of 0 or 3 is consistent.
    const int part_tables =
        present(r.component_part_offsets) + present(r.part_vertex_offsets) + present(r.part_triangle_offsets);
    if (part_tables == 0) return true;
    if (part_tables != 3) fail("Turbid part geometry offsets must be supplied together");
    // At least two entries means at least one part, and keeps count - 1 below from wrapping.
    if (r.part_vertex_offsets.count != r.part_triangle_offsets.count || r.part_vertex_offsets.count < 2) {
        fail("Turbid part geometry offsets have inconsistent counts");
    }
    const uint64_t parts = r.part_vertex_offsets.count - 1;
    validate_offsets(r.component_part_offsets.data, r.component_part_offsets.count, owners + 1, parts,
                     "Turbid owner part");
    validate_offsets(r.part_vertex_offsets.data, r.part_vertex_offsets.count, parts + 1, n, "Turbid part vertex");
    validate_offsets(r.part_triangle_offsets.data, r.part_triangle_offsets.count, parts + 1, m,
                     "Turbid part triangle");
    for (uint64_t k = 0; k < owners; ++k) {
        const uint64_t p0 = r.component_part_offsets[k], p1 = r.component_part_offsets[k + 1];
        // An owner's first and last part boundaries must coincide with its own ranges. With part
        // vertex offsets {0, 8, 16} and an owner holding parts 0 and 1, its vertex range has to be
        // 0 to 16.
        if (p0 == p1 || r.part_vertex_offsets[p0] != r.component_vertex_offsets[k] ||
            r.part_vertex_offsets[p1] != r.component_vertex_offsets[k + 1] ||
            r.part_triangle_offsets[p0] != r.component_triangle_offsets[k] ||
            r.part_triangle_offsets[p1] != r.component_triangle_offsets[k + 1]) {
            fail("Turbid part ranges do not partition owner geometry");
        }
    }
    return true;
}

// Positive, finite, within float range, and still positive and finite as a
// float.
bool float_representable_positive(double value) {
    // Written as a negated test so that NaN, which fails both comparisons, is refused as well.
    if (!(value > 0 && value <= 3.4028234663852886e38)) return false;
    // A tiny positive double such as 1e-60 rounds to zero as a float, hence the second test.
    const float rounded = float(value);
    return rounded > 0 && is_finite_float(rounded);
}

TurbidSamplingFloat3 object_vertex(const TurbidSamplingDebugRequest& r, uint32_t v) {
    // Widened before the multiplication: 3 x v would wrap in 32 bits from v = 1431655766 on.
    const float* p = r.vertices.data + 3 * uint64_t{v};
    return {p[0], p[1], p[2]};
}

// World corners, world bounds check, volume and weight of one owner.
PreparedTurbidSamplingOwner prepare_owner(const TurbidSamplingDebugRequest& r, const TurbidDomainComponent& c,
                                          uint64_t tb, uint64_t te) {
    PreparedTurbidSamplingOwner owner;
    owner.component = c;
    // Corners are stored unindexed, three per triangle, so a vertex shared by several triangles is
    // repeated.
    owner.world_vertices.reserve(3 * (te - tb));
    const auto& m = c.object_to_world;
    // World bounds are kept in float to compare with the declared ones; object bounds are kept in
    // double for the volume tolerance. The infinite starting values give way to the first finite
    // corner.
    float world_low[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, world_high[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    double object_low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, object_high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    KahanSum volume_sum;
    // The enclosed volume of a closed surface does not depend on the reference point. A corner of
    // the mesh keeps the terms small when the object lies far from its origin, which limits
    // cancellation.
    const TurbidSamplingFloat3 reference = te > tb ? object_vertex(r, r.triangles.data[3 * tb]) : TurbidSamplingFloat3{};
    for (uint64_t t = tb; t < te; ++t) {
        TurbidSamplingFloat3 q[3];
        for (int corner = 0; corner < 3; ++corner) {
            const TurbidSamplingFloat3 p = object_vertex(r, r.triangles.data[3 * t + corner]);
            q[corner] = p;
            const std::array<float, 3> world = turbid::turbid_object_to_world(m, p.x, p.y, p.z);
            owner.world_vertices.push_back(TurbidSamplingFloat4{world[0], world[1], world[2], 0.0f});
            const double object[3] = {p.x, p.y, p.z};
            for (int axis = 0; axis < 3; ++axis) {
                world_low[axis] = std::min(world_low[axis], world[axis]);
                world_high[axis] = std::max(world_high[axis], world[axis]);
                object_low[axis] = std::min(object_low[axis], object[axis]);
                object_high[axis] = std::max(object_high[axis], object[axis]);
            }
        }
        // Summed in object space, with compensation for rounding; the transform enters later
        // through its determinant.
        volume_sum.add(signed_tetrahedron_det(q[0], q[1], q[2], reference));
    }

    const float* declared[2] = {c.bounds_min.data(), c.bounds_max.data()};
    const float* computed[2] = {world_low, world_high};
    for (int side = 0; side < 2; ++side) {
        for (int axis = 0; axis < 3; ++axis) {
            const float d = declared[side][axis];
            // Relative above magnitude 1 and absolute below it: a bound of 500 may be off by
            // 0.005, a bound of 0.2 by 0.00001. The two forms meet at 1.
            const float tolerance = std::fabs(d) > 1.0f ? 1e-5f * std::fabs(d) : 1e-5f;
            if (std::fabs(computed[side][axis] - d) > tolerance) {
                fail("Turbid component bounds do not match closed triangle boundary");
            }
        }
    }

    const double det = linear_part_det(m);
    // The determinant scales object volume to world volume, and the orientation sign makes a
    // correctly declared boundary positive. A unit cube with determinant sum 6, scaled by 2 on
    // each axis (det 8) and orientation 1, gives 6 x 8 / 6 = 8. A mirroring transform has a
    // negative det, so it needs the opposite orientation to pass.
    const double volume = volume_sum.sum * det * c.closed_orientation / 6;
    double largest = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const double extent = object_high[axis] - object_low[axis];
        if (extent > largest) largest = extent;
    }
    double tolerance = 0;
    const bool representable = signed_volume_tolerance(te - tb, largest, std::fabs(det), tolerance);
    // Brought to the same scale as volume, which was divided by 6 above.
    tolerance /= 6;
    // The condition is negated as a whole, so a NaN volume fails, and so does one too close to
    // zero to tell its sign from rounding.
    if (!(representable && std::isfinite(volume) && std::isfinite(tolerance) && volume > tolerance)) {
        fail("Turbid closed triangle boundary is degenerate or has wrong orientation");
    }
    owner.volume = volume;

    const double leaf_area = double(c.leaf_area_density) * volume;
    // The leaf area is shared equally among the budgeted samples: density 2, volume 8 and budget
    // 64 give an area of 16 and a weight of 0.25.
    const double weight = leaf_area / r.sampling.sample_budget;
    // Both are tested, since an area can exceed float range while its weight fits, and a small
    // area can fit while its weight rounds to zero.
    if (!float_representable_positive(leaf_area) || !float_representable_positive(weight)) {
        throw std::overflow_error(
            "Turbid target leaf area and sample weight must be finite, positive, and float-representable");
    }
    owner.sample_weight = float(weight);
    return owner;
}

}  // namespace

PreparedTurbidSamplingRequest prepare_request(const TurbidSamplingDebugRequest& request) {
    request.description.validate();
    request.sampling.validate();
    require_nonzero(request.sampling_revision, "sampling revision");
    const uint64_t owner_count = request.description.components.count;
    // Every owner gets the whole budget: refuse a set no device could index
    // before any work, not after all of it.
    turbid::turbid_accepted_sample_count(owner_count, request.sampling.sample_budget);
    const bool has_owner_offsets = check_offset_tables(request);

    PreparedTurbidSamplingRequest prepared;
    prepared.config = request.sampling;
    prepared.domain_revision = request.description.domain_revision;
    prepared.geometry_revision = request.description.geometry_revision;
    prepared.sampling_revision = request.sampling_revision;
    // At most 4194303 x 1024 < 2^32.
    prepared.candidate_limit = request.candidate_limit != 0
                                   ? request.candidate_limit
                                   : request.sampling.sample_budget * kCandidatesPerAcceptedSample;
    prepared.owners.reserve(owner_count);
    // Filled across the owner loop to detect two owners that share a tag or a key.
    std::unordered_set<uint32_t> tags, stream_keys;
    tags.reserve(owner_count);
    stream_keys.reserve(owner_count);

    for (uint64_t k = 0; k < owner_count; ++k) {
        // Must come before prepare_owner, which follows the triangle indices into the vertex array
        // without checking them.
        validate_owner_closed_triangle_boundary(request, k, has_owner_offsets);
        const TurbidDomainComponent& c = request.description.components[k];
        const uint64_t tb = has_owner_offsets ? request.component_triangle_offsets[k] : 0;
        const uint64_t te = has_owner_offsets ? request.component_triangle_offsets[k + 1] : request.triangles.count;

        const uint32_t tag = turbid::sampling_detail::turbid_stable_owner_tag(c.instance_id, c.model_id);
        const uint32_t key =
            turbid::sampling_detail::turbid_owner_stream_key(request.sampling.seed, c.instance_id, c.model_id);
        // Owners with equal tags would give the same sample identifier to equal candidate indices.
        // The seed is no part of the tag, so another seed does not resolve this collision.
        if (!tags.insert(tag).second) fail("Turbid stable owner tag collision; no ambiguous sample IDs were generated");
        // Equal keys would scramble both owners' sequences identically, placing their candidates
        // at the same relative positions within their bounds.
        if (!stream_keys.insert(key).second) {
            fail("Turbid owner stream key collision; no correlated native sampling streams were launched");
        }
        PreparedTurbidSamplingOwner owner = prepare_owner(request, c, tb, te);
        owner.stream_key = key;
        owner.owner_tag = tag;
        // Built only after prepare_owner has filled the world corners, and with the same
        // orientation that gave a positive volume.
        owner.boundary = turbid::sampling_detail::ClosedBoundaryHierarchy(
            owner.world_vertices.data(), owner.world_vertices.size() / 3, c.closed_orientation);
        prepared.owners.push_back(std::move(owner));
    }
    return prepared;
}

}  // namespace tarn::backend::turbid_sampling_debug_detail
