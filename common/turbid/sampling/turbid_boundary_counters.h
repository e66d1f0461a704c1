#pragma once
// Counters of the boundary validation's broad phase. They cannot wrap in
// practice (at most m(m - 1)/2 pairs for m < 2^31 triangles), but a wrapped
// count would misreport the work, so additions are checked.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tarn::backend::turbid_sampling_debug_detail {

struct TurbidBoundaryValidationStats {
    uint64_t triangle_pairs = 0;  // m(m - 1)/2, what all pairs would cost
    uint64_t broad_phase_operations = 0;
    uint64_t candidate_pairs = 0;  // pairs handed to the exact predicate
};

// counter += amount; std::invalid_argument "Turbid boundary <what> counter
// overflow" when the sum would pass 2^64 - 1.
inline void add_to_boundary_counter(uint64_t& counter, uint64_t amount, const char* what) {
    if (amount > UINT64_MAX - counter) {
        throw std::invalid_argument(std::string("Turbid boundary ") + what + " counter overflow");
    }
    counter += amount;
}

}  // namespace tarn::backend::turbid_sampling_debug_detail
