#pragma once
// A read-only view of a C-contiguous float32 array handed over by a binding
// layer, with just enough of its shape for the microwave request checks.

#include <cstddef>

namespace tarn::microwave {

struct FloatArrayView {
    const float* data = nullptr;
    std::size_t ndim = 1;
    std::size_t size = 0;  // element count
    std::size_t rows = 0;  // extent of the first dimension (0 for a 0-D array)
    std::size_t cols = 0;  // extent of the second dimension (0 below 2-D)
};

// A one-dimensional view of `count` values.
inline FloatArrayView vector_view(const float* data, std::size_t count) { return {data, 1, count, count, 0}; }

// A two-dimensional view of `rows` x `cols` values.
inline FloatArrayView matrix_view(const float* data, std::size_t rows, std::size_t cols) {
    return {data, 2, rows * cols, rows, cols};
}

}  // namespace tarn::microwave
