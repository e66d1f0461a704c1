#pragma once
// Walks down a field's octrees without scanning every cell: each tree is
// stored in pre-order, so a cell's subtree is the run of cells up to its
// subtree end, and its children are found by skipping from one child's
// subtree end to the next.

#include <cstdint>
#include <vector>

#include "common/turbid/turbid_field_storage.h"

namespace tarn::backend {

class TurbidFieldTree {
public:
    explicit TurbidFieldTree(const OwnedTurbidField& field);

    // The cells from the root of `owner` down to the deepest cell whose code
    // is the prefix of q at its depth, calling visit(cell index) for each in
    // that order; returns the deepest index.
    template <class Visit>
    uint64_t descend(uint64_t owner, const TurbidFieldCoordinates& q, Visit&& visit) const {
        const std::vector<TurbidFieldCell>& cells = field_.cells;
        uint64_t at = field_.owner_cell_offsets[owner];
        visit(at);
        for (;;) {
            const TurbidFieldCell& cell = cells[at];
            if (cell.depth >= kTurbidFieldMaxDepth) return at;
            const uint64_t code = (cell.morton_code << 3) | turbid_field_octant(q, cell.depth + 1);
            uint64_t child = at + 1;
            while (child < subtree_end_[at] &&
                   !(cells[child].depth == cell.depth + 1 && cells[child].morton_code == code)) {
                child = subtree_end_[child];
            }
            if (child >= subtree_end_[at]) return at;
            at = child;
            visit(at);
        }
    }

private:
    const OwnedTurbidField& field_;
    std::vector<uint64_t> subtree_end_;  // per cell, one past its subtree
};

}  // namespace tarn::backend
