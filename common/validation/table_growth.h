#pragma once
// Appends that either complete or leave a table untouched: the capacity is
// made first (the only step that can throw), then the elements go in.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tarn {

// Makes room for `extra` more elements, growing geometrically so that a run
// of single appends stays amortised constant time.
template <class T>
void reserve_for_append(std::vector<T>& table, std::size_t extra) {
    const std::size_t needed = table.size() + extra;
    if (needed > table.capacity()) table.reserve(std::max(needed, 2 * table.capacity()));
}

}  // namespace tarn
