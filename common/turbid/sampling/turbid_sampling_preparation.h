#pragma once
// Everything a sampling run needs, checked before the first candidate: the
// request's configuration and offset tables, each owner's closed boundary,
// its world-space triangles, volume, sample weight and 32-bit identifiers.

#include <cstdint>
#include <vector>

#include "common/turbid/sampling/closed_boundary_hierarchy.h"
#include "common/turbid/sampling/closed_boundary_point_test.h"
#include "common/turbid/sampling/turbid_sampling_geometry.h"
#include "common/turbid/turbid_domain_description.h"
#include "common/turbid/turbid_sampling_config.h"

namespace tarn::backend {

struct PreparedTurbidSamplingOwner {
    turbid::TurbidDomainComponent component;
    // Three corners per triangle, in triangle order, in world space.
    std::vector<turbid::sampling_detail::TurbidSamplingFloat4> world_vertices;
    // Over world_vertices; an owner assembled without it (empty) takes the
    // linear point test.
    turbid::sampling_detail::ClosedBoundaryHierarchy boundary;
    double volume = 0;        // enclosed world volume, positive
    float sample_weight = 0;  // leaf area / sample budget
    uint32_t stream_key = 0;
    uint32_t owner_tag = 0;

    // Whether p lies inside the owner's closed boundary (closed_boundary_contains).
    bool contains(const turbid::sampling_detail::TurbidSamplingFloat3& p) const {
        const uint64_t triangles = world_vertices.size() / 3;
        if (triangles != 0 && boundary.triangle_count() == triangles) return boundary.contains(p, world_vertices.data());
        return turbid::sampling_detail::closed_boundary_contains(p, world_vertices.data(), triangles,
                                                                 component.closed_orientation);
    }
};

struct PreparedTurbidSamplingRequest {
    turbid::TurbidSamplingConfig config;
    uint64_t domain_revision = 0;
    uint64_t geometry_revision = 0;
    uint64_t sampling_revision = 0;
    uint32_t candidate_limit = 0;  // per owner
    std::vector<PreparedTurbidSamplingOwner> owners;
};

namespace turbid_sampling_debug_detail {

// Throws at the first failed check (std::overflow_error for the budget limit
// and for an unrepresentable leaf area or weight, std::invalid_argument
// otherwise); nothing is sampled. A sample set too large for native indexing
// is refused here, before hours of sampling would end in the same refusal.
PreparedTurbidSamplingRequest prepare_request(const turbid::TurbidSamplingDebugRequest& request);

}  // namespace turbid_sampling_debug_detail
}  // namespace tarn::backend
