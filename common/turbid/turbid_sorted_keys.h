#pragma once
// Store keys in ascending order: unordered containers iterate in no fixed
// order, and catalogs and counts must not depend on it.

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace tarn::backend {

// The keys of an unordered map or set with 64-bit unsigned keys, ascending.
template <class Container>
std::vector<uint64_t> sorted_keys(const Container& container) {
    std::vector<uint64_t> keys;
    keys.reserve(container.size());
    for (const auto& item : container) {
        if constexpr (std::is_same_v<std::decay_t<decltype(item)>, uint64_t>) {
            keys.push_back(item);
        } else {
            keys.push_back(item.first);
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace tarn::backend
