#pragma once
// Checks run on every count, identifier, revision, offsets table and scalar
// that arrives from Python before native code trusts it. Each failure is a
// std::invalid_argument whose message is the caller's name for the object
// followed by a fixed tail, so all backends word these failures alike.
//
// The passing path is inlined here; building the message and throwing live
// out of line in the .cpp, one routine per tail.

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "common/validation/device_indexing.h"

namespace tarn::backend {

namespace detail {
[[noreturn]] void throw_size_overflow(const char* name);
[[noreturn]] void throw_exceeds_native_indexing(const char* name);
[[noreturn]] void throw_must_be_nonzero(const char* name);
[[noreturn]] void throw_mismatch(const char* name);
[[noreturn]] void throw_buffer_length_mismatch(const char* name);
[[noreturn]] void throw_offsets_do_not_span(const char* name);
[[noreturn]] void throw_offsets_non_monotonic(const char* name);
[[noreturn]] void throw_non_finite(const char* name);
}  // namespace detail

// Product of the extents of a shape (1 for no extents). Each non-zero extent
// is tested before it is multiplied in; once a zero extent has made the
// product 0, no later extent can overflow.
inline uint64_t checked_element_count(const uint64_t* extents, std::size_t count, const char* name) {
    uint64_t product = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const uint64_t e = extents[i];
        if (e != 0 && product > std::numeric_limits<uint64_t>::max() / e) detail::throw_size_overflow(name);
        product *= e;
    }
    return product;
}

inline uint64_t checked_size_product(uint64_t a, uint64_t b, const char* name) {
    const uint64_t extents[2] = {a, b};
    return checked_element_count(extents, 2, name);
}

inline uint64_t checked_size_product3(uint64_t a, uint64_t b, uint64_t c, const char* name) {
    const uint64_t extents[3] = {a, b, c};
    return checked_element_count(extents, 3, name);
}

// Device kernels index with signed 32-bit integers.
inline void require_native_index(uint64_t count, const char* name) {
    if (count > kMaxDeviceIndexedCount) detail::throw_exceeds_native_indexing(name);
}

inline void require_nonzero(uint64_t value, const char* name) {
    if (value == 0) detail::throw_must_be_nonzero(name);
}

inline void require_match(uint64_t first, uint64_t second, const char* name) {
    if (first != second) detail::throw_mismatch(name);
}

// A compressed-row offsets table: group g owns [offsets[g], offsets[g+1]) of
// a buffer of `referenced_length` elements. Empty groups are allowed.
inline void validate_offsets(const uint64_t* offsets, uint64_t offsets_length, uint64_t expected_length,
                             uint64_t referenced_length, const char* name) {
    if (offsets_length != expected_length) detail::throw_buffer_length_mismatch(name);
    if (expected_length == 0) return;
    if (offsets == nullptr) detail::throw_buffer_length_mismatch(name);
    if (offsets[0] != 0 || offsets[expected_length - 1] != referenced_length) detail::throw_offsets_do_not_span(name);
    for (uint64_t i = 1; i < expected_length; ++i) {
        if (offsets[i] > referenced_length || offsets[i] < offsets[i - 1]) detail::throw_offsets_non_monotonic(name);
    }
}

// A buffer the caller needs to read: it must exist even when it is empty.
inline void require_buffer(const void* data, uint64_t count, uint64_t expected, const char* name) {
    if (data == nullptr || count != expected) detail::throw_buffer_length_mismatch(name);
}

// A buffer that may be absent when empty (NumPy hands out null for no data).
inline void require_buffer_length(const void* data, uint64_t count, uint64_t expected, const char* name) {
    if (count != expected || (count != 0 && data == nullptr)) detail::throw_buffer_length_mismatch(name);
}

// The comparison is written so that NaN fails too; FLT_MAX itself passes.
inline bool is_finite_float(float value) { return std::fabs(value) <= FLT_MAX; }

inline bool all_finite(const float* values, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        if (!is_finite_float(values[i])) return false;
    }
    return true;
}

inline void require_finite_scalar(const char* name, float value) {
    if (!is_finite_float(value)) detail::throw_non_finite(name);
}

inline void require_finite(const float* values, uint64_t count, const char* name) {
    if (!all_finite(values, count)) detail::throw_non_finite(name);
}

}  // namespace tarn::backend
