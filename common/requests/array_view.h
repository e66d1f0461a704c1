#pragma once
// An array a caller hands to a simulation: its values (owned by the caller,
// alive for the call), their count and the shape they came in, so the checks
// of every backend can refuse a wrong shape with the same words.

#include <cstdint>

namespace tarn::requests {

template <class T>
struct ArrayView {
    const T* data = nullptr;
    int64_t size = 0;              // values
    int32_t ndim = 0;              // dimensions the caller gave; 0 for no array, or a single number
    int64_t shape[3] = {0, 0, 0};  // the first three extents

    bool given() const noexcept { return size > 0; }
    // An array was passed, of any shape: a single number (0-d) is one too.
    bool present() const noexcept { return ndim > 0 || size > 0; }
    // The values, or null for an empty array (an absent input).
    const T* or_null() const noexcept { return size > 0 ? data : nullptr; }
};

// `n` values as a one-dimensional array.
template <class T>
ArrayView<T> vector_view(const T* data, int64_t n) noexcept {
    return {data, n, 1, {n, 0, 0}};
}

// `rows` rows of `columns` values.
template <class T>
ArrayView<T> matrix_view(const T* data, int64_t rows, int64_t columns) noexcept {
    return {data, rows * columns, 2, {rows, columns, 0}};
}

using FloatArray = ArrayView<float>;
using IntArray = ArrayView<int32_t>;
using DoubleArray = ArrayView<double>;

}  // namespace tarn::requests
