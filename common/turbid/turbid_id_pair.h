#pragma once
// Pairs of stable identifiers as hash keys, for the duplicate checks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace tarn::turbid {

using TurbidIdPair = std::pair<uint64_t, uint64_t>;

struct TurbidIdPairHash {
    std::size_t operator()(const TurbidIdPair& p) const noexcept {
        return std::hash<uint64_t>()(p.first * 0x9e3779b97f4a7c15ull ^ p.second);
    }
};

}  // namespace tarn::turbid
