#pragma once
// A temporary device array owned by the frame that allocated it: released on
// every way out, normal or by exception (the release's status is ignored).

#include <cstddef>
#include <utility>

#include "optix/device/cuda_device.h"

namespace tarn::cuda {

template <class T>
class DeviceBuffer {
public:
    DeviceBuffer() = default;
    ~DeviceBuffer() { reset(); }
    DeviceBuffer(const DeviceBuffer&) = delete;
    DeviceBuffer& operator=(const DeviceBuffer&) = delete;
    DeviceBuffer(DeviceBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)) {}
    DeviceBuffer& operator=(DeviceBuffer&& other) noexcept {
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
            count_ = std::exchange(other.count_, 0);
        }
        return *this;
    }
    void swap(DeviceBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
    }

    // Allocates `count` elements (nothing for 0); the buffer owns them from
    // the moment the allocation succeeds.
    Status allocate(std::size_t count) {
        reset();
        if (count == 0) return kSuccess;
        void* pointer = nullptr;
        const Status status = cuda::allocate(&pointer, count * sizeof(T));
        if (status != kSuccess) return status;
        data_ = static_cast<T*>(pointer);
        count_ = count;
        return kSuccess;
    }

    // Gives up the array: the caller owns it from here on.
    T* detach() noexcept {
        count_ = 0;
        return std::exchange(data_, nullptr);
    }

    void reset() noexcept {
        if (data_ != nullptr) cuda::release(data_);
        data_ = nullptr;
        count_ = 0;
    }

    T* data() const { return data_; }
    std::size_t size() const { return count_; }
    std::size_t bytes() const { return count_ * sizeof(T); }

private:
    T* data_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace tarn::cuda
