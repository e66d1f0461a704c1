#include "common/geometry/triangle_spatial_order.h"

#include <algorithm>
#include <utility>

namespace tarn::backend {
namespace {

// The 10 low bits of v spread to every third bit.
uint32_t spread_bits(uint32_t v) {
    v &= 0x3FFu;
    v = (v | (v << 16)) & 0x030000FFu;
    v = (v | (v << 8)) & 0x0300F00Fu;
    v = (v | (v << 4)) & 0x030C30C3u;
    v = (v | (v << 2)) & 0x09249249u;
    return v;
}

// The cell of x on 1024 cells over [lo, lo + extent]; a flat axis or a value
// that is not finite falls in cell 0.
uint32_t cell(float x, float lo, float extent) {
    if (!(extent > 0.0f)) return 0u;
    const float f = (x - lo) / extent * 1024.0f;
    if (!(f > 0.0f)) return 0u;
    return f >= 1023.0f ? 1023u : static_cast<uint32_t>(f);
}

}  // namespace

std::vector<uint32_t> triangle_spatial_order(const MeshGeometry& mesh) {
    const MeshBounds box = mesh_bounds(mesh);
    const float3 extent{box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    std::vector<std::pair<uint32_t, uint32_t>> keyed(mesh.indices.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        const int3 t = mesh.indices[i];
        const float3 a = mesh.vertices[static_cast<std::size_t>(t.x)];
        const float3 b = mesh.vertices[static_cast<std::size_t>(t.y)];
        const float3 c = mesh.vertices[static_cast<std::size_t>(t.z)];
        const float third = 1.0f / 3.0f;
        const uint32_t code = spread_bits(cell((a.x + b.x + c.x) * third, box.min.x, extent.x)) << 2 |
                              spread_bits(cell((a.y + b.y + c.y) * third, box.min.y, extent.y)) << 1 |
                              spread_bits(cell((a.z + b.z + c.z) * third, box.min.z, extent.z));
        keyed[i] = {code, static_cast<uint32_t>(i)};
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<uint32_t> order(keyed.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = keyed[k].second;
    return order;
}

}  // namespace tarn::backend
