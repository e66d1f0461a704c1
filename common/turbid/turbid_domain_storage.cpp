#include "common/turbid/turbid_domain_storage.h"

#include <stdexcept>

namespace tarn::backend {

using turbid::span_of;

void TurbidDomainStorage::Resident::refresh_views() noexcept {
    turbid::TurbidDomainDescription& description = request.description;
    description.components = span_of(components);
    description.overlap_offsets = span_of(overlap_offsets);
    description.overlap_medium_ids = span_of(overlap_medium_ids);
    request.vertices = {vertices.data(), vertices.size() / 3};
    request.triangles = {triangles.data(), triangles.size() / 3};
    request.component_vertex_offsets = span_of(component_vertex_offsets);
    request.component_triangle_offsets = span_of(component_triangle_offsets);
    request.component_part_offsets = span_of(component_part_offsets);
    request.part_vertex_offsets = span_of(part_vertex_offsets);
    request.part_triangle_offsets = span_of(part_triangle_offsets);
}

const TurbidDomainStorage::Resident& TurbidDomainStorage::resident(uint64_t domain_id) const {
    const auto key = domain_index.find(domain_id);
    if (key == domain_index.end()) {
        throw std::invalid_argument(
            "Stale TurbidDomain handle belongs to another scene/domain. No fallback was performed.");
    }
    return residents.at(key->second);  // the index never names a key the map lacks
}

}  // namespace tarn::backend
