#pragma once
// One array of a process request view: a pointer into the caller's contiguous
// data and its element count. Owns nothing; the caller keeps the data alive.

#include <cstdint>

namespace tarn::backend {

template <class T>
struct RequestBuffer {
    const T* data = nullptr;
    uint64_t count = 0;
};

}  // namespace tarn::backend
