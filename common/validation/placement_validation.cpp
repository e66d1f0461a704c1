/*
 * Checks the transform by itself, then applies it to the mesh's box and checks where the corners
 * land, without visiting the vertices.
 */
#include "common/validation/placement_validation.h"

#include <algorithm>

#include "common/geometry/affine_transform.h"
#include "common/validation/value_rules.h"

namespace tarn::backend {

void require_placement(const std::string& name, const float* xform, const MeshBounds& bounds) {
    require_affine_transform(name.c_str(), xform);
    Affine3x4 m;
    std::copy(xform, xform + m.size(), m.begin());
    const std::string box = name + " places the mesh: its world box";
    // Bits 0, 1 and 2 choose max or min for x, y and z: corner 5 is max x, min y, max z. An affine
    // map takes its extremes over a box at the corners, so eight points cover the whole box.
    for (int corner = 0; corner < 8; ++corner) {
        const float3 p{(corner & 1) ? bounds.max.x : bounds.min.x, (corner & 2) ? bounds.max.y : bounds.min.y,
                       (corner & 4) ? bounds.max.z : bounds.min.z};
        require_world_point(box.c_str(), transform_point(m, p));
    }
}

}  // namespace tarn::backend
