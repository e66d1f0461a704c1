#pragma once
// Replacing a scene's device array by an exact copy of a host array: the old
// allocation goes first, nothing is allocated for no elements, and the
// allocation and the copy fail with the CUDA check of the step they serve.

#include <cstddef>
#include <vector>

#include "optix/context/optix_context.h"
#include "optix/device/device_buffer.h"

namespace tarn::optix {

template <class T>
void upload_exact(cuda::DeviceBuffer<T>& buffer, const T* values, std::size_t count, const char* step) {
    buffer.reset();
    if (count == 0) return;
    cuda::DeviceBuffer<T> fresh;
    check_cuda(fresh.allocate(count), step);
    check_cuda(cuda::copy_to_device(fresh.data(), values, count * sizeof(T)), step);
    buffer = std::move(fresh);
}

template <class T>
void upload_exact(cuda::DeviceBuffer<T>& buffer, const std::vector<T>& values, const char* step) {
    upload_exact(buffer, values.data(), values.size(), step);
}

template <class T>
uint64_t device_address(const cuda::DeviceBuffer<T>& buffer) noexcept {
    return reinterpret_cast<uint64_t>(buffer.data());
}

}  // namespace tarn::optix
