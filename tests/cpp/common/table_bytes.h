#pragma once
// Byte-wise comparison of record tables, for checking that a refused call
// left a table exactly as it was (records have no operator==).

#include <cstring>
#include <vector>

namespace tarn::test {

template <class T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

}  // namespace tarn::test
