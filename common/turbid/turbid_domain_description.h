#pragma once
// A turbid domain: vegetation as a continuous statistical medium of leaves
// inside closed triangle boundaries. The description only points at its
// components and overlaps; whoever parsed or stores the domain owns them.

#include <array>
#include <cstdint>
#include <string_view>

#include "common/turbid/turbid_identifiers.h"
#include "common/turbid/turbid_sampling_config.h"
#include "common/turbid/turbid_span.h"

namespace tarn::turbid {

inline constexpr uint32_t kTurbidContractRevision = 1;

// de Wit leaf-angle distributions, by code.
inline constexpr std::array<std::string_view, 6> kTurbidLeafAngleDistributionNames = {
    "spherical", "planophile", "erectophile", "plagiophile", "extremophile", "uniform"};

// The six revisions of a domain, in the order they are checked and compared.
using TurbidDomainRevisions = std::array<uint64_t, 6>;
inline constexpr std::array<const char*, 6> kTurbidDomainRevisionNames = {
    "domain revision",   "geometry revision",     "transport revision",
    "property revision", "illumination revision", "microclimate revision"};

// Each revision must be non-zero; throws std::invalid_argument naming the first.
void require_nonzero_domain_revisions(const TurbidDomainRevisions& revisions);

// The code of a distribution name (names compare exactly); false when unknown.
bool find_turbid_leaf_angle_distribution(std::string_view name, uint8_t& code);

struct TurbidDomainComponent {
    uint64_t instance_id = kTurbidNoIdentifier;
    uint64_t model_id = kTurbidNoIdentifier;
    uint64_t medium_id = kTurbidNoIdentifier;  // unique within the domain
    std::array<float, 12> object_to_world = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};  // 3 x 4, row by row
    std::array<float, 3> bounds_min = {0, 0, 0};
    std::array<float, 3> bounds_max = {0, 0, 0};
    float leaf_area_density = 0;
    float leaf_length = 0;
    float leaf_width = 0;
    uint8_t sidedness = 2;
    uint8_t leaf_angle_distribution = 0;
    uint8_t boundary_geometry_kind = 0;  // 0: closed triangle boundary, the only kind
    uint64_t geometry_id = kTurbidNoIdentifier;
    int8_t closed_orientation = +1;
    uint64_t parent_medium_id = kTurbidNoIdentifier;
    uint64_t linked_medium_id = kTurbidNoIdentifier;
    std::array<uint64_t, 4> property_ids = {0, 0, 0, 0};  // carried by every accepted sample
};

struct TurbidDomainDescription {
    uint32_t contract_revision = kTurbidContractRevision;
    bool discrete_medium = false;
    uint64_t domain_revision = 1;
    uint64_t geometry_revision = 1;
    uint64_t transport_revision = 1;
    uint64_t property_revision = 1;
    uint64_t illumination_revision = 1;
    uint64_t microclimate_revision = 1;
    TurbidSpan<TurbidDomainComponent> components;
    // components + 1 entries; the overlaps of component i are
    // overlap_medium_ids[overlap_offsets[i] .. overlap_offsets[i + 1]).
    TurbidSpan<uint64_t> overlap_offsets;
    TurbidSpan<uint64_t> overlap_medium_ids;

    TurbidDomainRevisions revisions() const {
        return {domain_revision,   geometry_revision,     transport_revision,
                property_revision, illumination_revision, microclimate_revision};
    }

    // Throws std::invalid_argument naming the first broken rule.
    void validate() const;
};

// Everything the sampler reads for one domain; owns nothing.
struct TurbidSamplingDebugRequest {
    uint64_t domain_key = 0;  // 0: none given
    TurbidDomainDescription description;
    TurbidSamplingConfig sampling;
    uint64_t sampling_revision = 1;
    TurbidSpan<float> vertices;      // x, y, z per vertex; count is the number of vertices
    TurbidSpan<uint32_t> triangles;  // three indices per triangle; count is the number of triangles
    // Optional tables (null and 0 when not given): per component (owners + 1
    // entries) its vertices, triangles and parts; per part (parts + 1) its
    // vertices and triangles.
    TurbidSpan<uint64_t> component_vertex_offsets;
    TurbidSpan<uint64_t> component_triangle_offsets;
    TurbidSpan<uint64_t> component_part_offsets;
    TurbidSpan<uint64_t> part_vertex_offsets;
    TurbidSpan<uint64_t> part_triangle_offsets;
    uint32_t candidate_limit = 0;  // 0: derived from the sample budget
};

}  // namespace tarn::turbid
