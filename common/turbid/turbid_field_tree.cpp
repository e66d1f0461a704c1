#include "common/turbid/turbid_field_tree.h"

namespace tarn::backend {

TurbidFieldTree::TurbidFieldTree(const OwnedTurbidField& field) : field_(field), subtree_end_(field.cells.size()) {
    // A cell's subtree ends at the first later cell that is no deeper; roots
    // (depth 0) close every open subtree of the owner before them.
    std::vector<uint64_t> open;
    for (uint64_t c = 0; c < field.cells.size(); ++c) {
        while (!open.empty() && field.cells[open.back()].depth >= field.cells[c].depth) {
            subtree_end_[open.back()] = c;
            open.pop_back();
        }
        open.push_back(c);
    }
    for (const uint64_t c : open) subtree_end_[c] = field.cells.size();
}

}  // namespace tarn::backend
