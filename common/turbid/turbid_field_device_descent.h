#pragma once
// The descent of a resident field's device records to the deepest cell that
// holds a point: shared by the field kernels and the device programs.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/turbid/turbid_field_device_records.h"
#include "common/turbid/turbid_field_geometry.h"

namespace tarn::backend {

// A cell's path at full depth: the first corner of its region. An owner's
// tree is stored in pre-order with children in ascending octant order, so
// its cells are sorted by this key, each ancestor before its descendants.
TARN_HOST_DEVICE inline uint64_t full_depth_path(const TurbidFieldDeviceCell& cell) {
    return cell.path << (3 * (kTurbidFieldMaxDepth - cell.level));
}

// The deepest cell of `owner` whose path is the prefix of the position's at
// the cell's level. Within the owner's range: the last cell whose region
// starts at or before the position's full path lies in the deepest match's
// subtree (every later cell starts past that match's region), so the match
// is the first of its ancestors whose path is a prefix. Without a range,
// every cell is tested. Every owner has a root.
TARN_HOST_DEVICE inline uint32_t deepest_cell(const TurbidFieldDeviceCell* cells, const TurbidFieldDeviceBounds& b,
                                              uint32_t n_cells, uint32_t owner, const float p[3]) {
    const TurbidFieldCoordinates q = {quantise_turbid_field_coordinate(p[0], b.lower[0], b.upper[0]),
                                      quantise_turbid_field_coordinate(p[1], b.lower[1], b.upper[1]),
                                      quantise_turbid_field_coordinate(p[2], b.lower[2], b.upper[2])};
    if (b.first_cell < b.end_cell && b.end_cell <= n_cells) {
        const uint64_t full = turbid_field_morton_prefix(q, kTurbidFieldMaxDepth);
        uint32_t lo = b.first_cell, hi = b.end_cell;  // first cell past the position
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (full_depth_path(cells[mid]) <= full) lo = mid + 1; else hi = mid;
        }
        for (uint32_t c = lo - 1; c != 0xFFFFFFFFu && c >= b.first_cell && c < n_cells; c = cells[c].parent) {
            if (cells[c].owner == owner && cells[c].path == turbid_field_morton_prefix(q, cells[c].level)) return c;
        }
        return n_cells;
    }
    uint32_t best = n_cells;
    uint32_t best_level = 0;
    for (uint32_t c = 0; c < n_cells; ++c) {
        const TurbidFieldDeviceCell& cell = cells[c];
        if (cell.owner != owner || (best != n_cells && cell.level < best_level)) continue;
        if (cell.path != turbid_field_morton_prefix(q, cell.level)) continue;
        best = c;
        best_level = cell.level;
    }
    return best;
}

}  // namespace tarn::backend
