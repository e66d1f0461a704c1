#pragma once
// A read-only view of records owned elsewhere: a pointer and a 64-bit count.
// Turbid records point into vectors or NumPy arrays that outlive them.

#include <cstdint>
#include <vector>

namespace tarn::turbid {

template <class T>
struct TurbidSpan {
    const T* data = nullptr;
    uint64_t count = 0;

    const T& operator[](uint64_t i) const { return data[i]; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }
};

template <class T>
TurbidSpan<T> span_of(const std::vector<T>& values) {
    return {values.data(), values.size()};
}

}  // namespace tarn::turbid
