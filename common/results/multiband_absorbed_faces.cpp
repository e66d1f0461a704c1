/*
 * Records which faces and columns a multiband result holds and sizes those vectors to zeros,
 * discarding earlier values.
 */
#include "common/results/multiband_absorbed_faces.h"

namespace tarn::backend {

void zero_multiband_absorbed_faces(EnergyBalanceResult& r, std::size_t cells, bool two_sided, bool partition) {
    r.two_sided = two_sided;
    r.partitioned = partition;
    r.top.assign(cells, 0.0f);
    r.direct_top.assign(cells, 0.0f);
    if (two_sided) {
        r.bottom.assign(cells, 0.0f);
        r.direct_bottom.assign(cells, 0.0f);
    }
    // Vectors that were not selected are left as they came, so they are empty only if r arrived
    // that way.
    if (!partition) return;
    r.partitioned_top.assign(cells, 0.0f);
    r.partitioned_direct_top.assign(cells, 0.0f);
    if (two_sided) {
        r.partitioned_bottom.assign(cells, 0.0f);
        r.partitioned_direct_bottom.assign(cells, 0.0f);
    }
}

}  // namespace tarn::backend
