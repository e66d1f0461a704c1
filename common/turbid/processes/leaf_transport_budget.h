#pragma once
// A ray or depth budget of a turbid request (unsigned) as the leaf
// transport's count; one beyond its range is refused by name instead of
// wrapping into a negative count that the transport refuses in other words.

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace tarn::backend {

inline int32_t leaf_transport_budget(uint32_t value, const char* name) {
    if (value > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        throw std::invalid_argument(std::string(name) + " must be at most 2147483647");
    return static_cast<int32_t>(value);
}

}  // namespace tarn::backend
