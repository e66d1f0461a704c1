/*
 * Checks a domain description and throws at the first broken rule. The stages build on each other:
 * counts, pointers and offsets come first, then each component by itself while a map from medium
 * to component index is filled, then the links between components against that map, and last the
 * parent chains for cycles. The name lookup stands apart from this and reports an unknown name by
 * its return value instead of throwing.
 */
#include "common/turbid/turbid_domain_description.h"

#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/turbid/turbid_id_pair.h"
#include "common/validation/request_validators.h"

namespace tarn::turbid {
namespace {

using backend::require_finite;
using backend::require_finite_scalar;

using IdPairSet = std::unordered_set<TurbidIdPair, TurbidIdPairHash>;

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

// Rules of one component on its own; `media` and `instance_models` collect
// the stable identifiers of the components seen so far.
void validate_component(const TurbidDomainComponent& c, uint64_t index,
                        std::unordered_map<uint64_t, uint64_t>& media, IdPairSet& instance_models) {
    if (c.instance_id == kTurbidNoIdentifier || c.model_id == kTurbidNoIdentifier ||
        c.medium_id == kTurbidNoIdentifier) {
        fail("Turbid component stable identifiers are missing");
    }
    // The stored index is what later lets the cycle check step from a parent medium to its
    // component.
    if (!media.emplace(c.medium_id, index).second) fail("duplicate stable medium id");
    // Only the pair has to be unique: instance 1 may hold models 2 and 3, and model 2 may occur in
    // other instances, but a second (1, 2) fails.
    if (!instance_models.emplace(c.instance_id, c.model_id).second) fail("duplicate stable instance-component id");
    require_finite(c.object_to_world.data(), c.object_to_world.size(), "component transform");
    for (int axis = 0; axis < 3; ++axis) {
        require_finite_scalar("component bounds", c.bounds_min[axis]);
        require_finite_scalar("component bounds", c.bounds_max[axis]);
        // Equal bounds fail too, so a box that is flat along one axis is rejected.
        if (!(c.bounds_max[axis] > c.bounds_min[axis])) fail("Turbid component bounds must have positive extent");
    }
    require_finite_scalar("leaf area density", c.leaf_area_density);
    require_finite_scalar("leaf length", c.leaf_length);
    require_finite_scalar("leaf width", c.leaf_width);
    if (!(c.leaf_area_density > 0 && c.leaf_length > 0 && c.leaf_width > 0)) {
        fail("Turbid leaf density and dimensions must be positive");
    }
    if (c.sidedness != 1 && c.sidedness != 2) fail("Turbid sidedness must be one or two");
    // Codes index the name table, so with its six names 5 is the last valid code.
    if (c.leaf_angle_distribution >= kTurbidLeafAngleDistributionNames.size()) {
        fail("unknown Turbid leaf-angle distribution");
    }
    if (c.boundary_geometry_kind != 0) fail("unknown Turbid boundary geometry kind");
    if (c.geometry_id == kTurbidNoIdentifier) fail("Turbid boundary sampling geometry id is missing");
    if (c.closed_orientation != 1 && c.closed_orientation != -1) {
        fail("Turbid closed-boundary orientation must be -1 or +1");
    }
}

void validate_relationship(uint64_t related, uint64_t own_medium, const std::unordered_map<uint64_t, uint64_t>& media) {
    if (related == kTurbidNoIdentifier) return;
    // Has to be tested by itself: a component's own medium is in the map, so the lookup below
    // would accept it.
    if (related == own_medium) fail("Turbid medium relationship cannot reference itself");
    if (media.count(related) == 0) fail("Turbid medium relationship references an unknown medium");
}

// Follows parent links from every component; a walk that comes back onto its
// own path is a cycle. Every parent is a known medium by now.
void require_acyclic_parents(const TurbidSpan<TurbidDomainComponent>& components,
                             const std::unordered_map<uint64_t, uint64_t>& media) {
    // The marks tell a component on the current walk from one whose chain is already settled. With
    // parents 0 to 1 to 2, the walk from 0 finishes all three and the later starts are skipped; if
    // 2 also pointed to 0, that walk would meet 0 still on its path and fail.
    enum Mark : uint8_t { kUnvisited, kOnPath, kFinished };
    std::vector<uint8_t> marks(components.count, kUnvisited);
    std::vector<uint64_t> path;
    for (uint64_t start = 0; start < components.count; ++start) {
        if (marks[start] != kUnvisited) continue;
        path.clear();
        uint64_t current = start;
        while (true) {
            marks[current] = kOnPath;
            path.push_back(current);
            const uint64_t parent = components[current].parent_medium_id;
            if (parent == kTurbidNoIdentifier) break;
            // The lookup cannot miss, because the parent links were checked against the map before
            // this function is called.
            const uint64_t next = media.at(parent);
            if (marks[next] == kOnPath) fail("cyclic Turbid parent-medium relationship");
            // A finished component's chain was already followed to its end without a cycle, so the
            // walk can stop here.
            if (marks[next] == kFinished) break;
            current = next;
        }
        // Without this step a later walk that joins these components would take them for its own
        // path and report a cycle that does not exist.
        for (uint64_t i : path) marks[i] = kFinished;
    }
}

}  // namespace

void require_nonzero_domain_revisions(const TurbidDomainRevisions& revisions) {
    for (std::size_t k = 0; k < revisions.size(); ++k) {
        // The names are matched by position, so their table must keep the order in which
        // revisions() lists the values.
        backend::require_nonzero(revisions[k], kTurbidDomainRevisionNames[k]);
    }
}

bool find_turbid_leaf_angle_distribution(std::string_view name, uint8_t& code) {
    for (std::size_t i = 0; i < kTurbidLeafAngleDistributionNames.size(); ++i) {
        if (name == kTurbidLeafAngleDistributionNames[i]) {
            // The code is the position in the table, so "planophile" gives 1. For an unknown name
            // `code` is left as it was.
            code = static_cast<uint8_t>(i);
            return true;
        }
    }
    return false;
}

void TurbidDomainDescription::validate() const {
    if (contract_revision != kTurbidContractRevision) fail("incompatible Turbid contract revision");
    if (discrete_medium) fail("Turbid domain must remain a continuous statistical medium");
    require_nonzero_domain_revisions(revisions());
    if (components.count == 0) fail("Turbid domain must contain at least one placed component");
    backend::require_native_index(components.count, "Turbid component");
    backend::require_native_index(overlap_medium_ids.count, "Turbid overlap");
    backend::require_buffer_length(components.data, components.count, components.count, "components");
    backend::require_buffer_length(overlap_medium_ids.data, overlap_medium_ids.count, overlap_medium_ids.count,
                                   "overlap_medium_ids");
    // Must come before the next call, where a count of all ones plus one would wrap to 0 expected
    // offsets.
    if (components.count == ~uint64_t{0}) fail("overlap offsets size overflows size_t");
    // The overlap loop below indexes the medium list through these offsets, so they are checked
    // against its length first.
    backend::validate_offsets(overlap_offsets.data, overlap_offsets.count, components.count + 1,
                              overlap_medium_ids.count, "overlap");

    std::unordered_map<uint64_t, uint64_t> media;  // medium id -> component index
    IdPairSet instance_models;
    media.reserve(components.count);
    instance_models.reserve(components.count);
    // Runs over all components before any link is looked at, so a component may refer to a medium
    // that is declared after it.
    for (uint64_t i = 0; i < components.count; ++i) validate_component(components[i], i, media, instance_models);

    IdPairSet edges;  // (component, overlapped medium)
    edges.reserve(overlap_medium_ids.count);
    for (uint64_t i = 0; i < components.count; ++i) {
        const TurbidDomainComponent& c = components[i];
        validate_relationship(c.parent_medium_id, c.medium_id, media);
        // Linked media are checked for self-reference and existence only. Two components may link
        // to each other, since the cycle check follows parents alone.
        validate_relationship(c.linked_medium_id, c.medium_id, media);
        for (uint64_t k = overlap_offsets[i]; k < overlap_offsets[i + 1]; ++k) {
            const uint64_t other = overlap_medium_ids[k];
            if (other == c.medium_id) fail("Turbid overlap cannot reference the same medium");
            if (media.count(other) == 0) fail("Turbid overlap references an unknown medium");
            // Edges have a direction: component 0 may list the medium of 1 while 1 lists the
            // medium of 0, but neither may list the same medium twice.
            if (!edges.emplace(i, other).second) fail("duplicate Turbid overlap edge");
        }
    }
    require_acyclic_parents(components, media);
}

}  // namespace tarn::turbid
