#pragma once
// Zeroed arrays whose data start on a cache line: sums that workers add to
// side by side (a tile row of an image each) then share no line across a
// tile edge whenever a row of a tile spans whole lines.
//
// The memory comes from calloc, which serves large blocks from fresh zero
// pages without writing them: each page is first touched by the worker that
// adds to it, all workers in parallel, instead of being cleared by the thread
// that sets the render up while the workers wait.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace tarn::embree {

inline constexpr std::size_t kCacheLineBytes = 64;

template <class T>
class CacheLineZeros {
    static_assert(std::is_arithmetic_v<T>, "numbers, whose zero is all zero bytes");

public:
    CacheLineZeros() = default;
    explicit CacheLineZeros(std::size_t n) { reset(n); }

    // n zeros in new memory.
    void reset(std::size_t n) {
        constexpr std::size_t pad = (kCacheLineBytes + sizeof(T) - 1) / sizeof(T);
        raw_.reset();
        data_ = nullptr;
        size_ = 0;
        if (n == 0) return;
        void* raw = std::calloc(n + pad, sizeof(T));  // calloc refuses sizes that overflow
        if (raw == nullptr) throw std::bad_alloc();
        raw_.reset(raw);
        const auto address = reinterpret_cast<std::uintptr_t>(raw);
        data_ = reinterpret_cast<T*>((address + kCacheLineBytes - 1) / kCacheLineBytes * kCacheLineBytes);
        size_ = n;
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }

private:
    struct Free {
        void operator()(void* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<void, Free> raw_;
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tarn::embree
