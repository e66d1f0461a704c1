/*
 * Finds which part of a resident domain's shared mesh belongs to a component and places those
 * vertices in the world; the range from the first function is the input of the second.
 */
#include "common/turbid/turbid_component_geometry.h"

#include "common/turbid/turbid_object_to_world.h"

namespace tarn::backend {

TurbidComponentRange turbid_component_range(const TurbidDomainStorage::Resident& domain, std::size_t component) {
    const std::size_t tables = domain.components.size() + 1;
    // Offsets 0, 8, 20 give component 1 the first vertex 8 and a count of 12. An index past the
    // last component makes at() throw.
    if (domain.component_vertex_offsets.size() == tables && domain.component_triangle_offsets.size() == tables) {
        const uint64_t v0 = domain.component_vertex_offsets.at(component);
        const uint64_t t0 = domain.component_triangle_offsets.at(component);
        return {v0, domain.component_vertex_offsets.at(component + 1) - v0, t0,
                domain.component_triangle_offsets.at(component + 1) - t0};
    }
    return {0, domain.vertices.size() / 3, 0, domain.triangles.size() / 3};
}

std::vector<float> turbid_component_world_vertices(const TurbidDomainStorage::Resident& domain, std::size_t component,
                                                   const TurbidComponentRange& range) {
    const auto& m = domain.components.at(component).object_to_world;
    std::vector<float> world;
    world.reserve(3 * range.vertex_count);
    for (uint64_t v = range.first_vertex; v < range.first_vertex + range.vertex_count; ++v) {
        // Three floats per vertex: vertex 5 is read from 15 to 17. The output starts at the
        // range's first vertex, not at the mesh's.
        const std::size_t i = static_cast<std::size_t>(3 * v);
        const auto p = turbid::turbid_object_to_world(m, domain.vertices.at(i), domain.vertices.at(i + 1),
                                                      domain.vertices.at(i + 2));
        world.insert(world.end(), p.begin(), p.end());
    }
    return world;
}

}  // namespace tarn::backend
