#pragma once
// The boundary mesh of one component of a resident domain, as the scene
// relations see it: its vertex and triangle ranges and its vertices placed in
// the world.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/turbid/turbid_domain_storage.h"

namespace tarn::backend {

struct TurbidComponentRange {
    uint64_t first_vertex = 0;
    uint64_t vertex_count = 0;
    uint64_t first_triangle = 0;
    uint64_t triangle_count = 0;
};

// From the per-component offset tables when both hold one entry per
// component and one more, else the whole mesh.
TurbidComponentRange turbid_component_range(const TurbidDomainStorage::Resident& domain, std::size_t component);

// The range's vertices through the component's object_to_world, x, y, z per
// vertex.
std::vector<float> turbid_component_world_vertices(const TurbidDomainStorage::Resident& domain, std::size_t component,
                                                   const TurbidComponentRange& range);

}  // namespace tarn::backend
