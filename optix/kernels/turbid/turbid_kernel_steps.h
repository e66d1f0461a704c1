#pragma once
// What every turbid kernels file does around its launches: its status check
// (its own prefix, the step, " failed: ", the runtime's text), temporaries
// owned by the frame, blocking uploads and downloads, one thread per item.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "optix/device/cuda_device.h"
#include "optix/device/device_buffer.h"
#include "optix/device/kernel_launch.h"

namespace tarn::optix::kernels {

class TurbidKernelSteps {
public:
    explicit TurbidKernelSteps(const char* prefix) : prefix_(prefix) {}

    void check(cuda::Status status, const char* step) const {
        if (status != cuda::kSuccess)
            throw std::runtime_error(std::string(prefix_) + step + " failed: " + cuda::error_string(status));
    }

    // A temporary of `count` elements (at least one) holding `host`'s values
    // when given.
    template <class T>
    cuda::DeviceBuffer<T> temporary(std::size_t count, const char* step = "cudaMalloc") const {
        cuda::DeviceBuffer<T> b;
        check(b.allocate(count == 0 ? 1 : count), step);
        return b;
    }
    template <class T>
    cuda::DeviceBuffer<T> upload(const std::vector<T>& host, const char* step) const {
        cuda::DeviceBuffer<T> b = temporary<T>(host.size());
        if (!host.empty()) check(cuda::copy_to_device(b.data(), host.data(), host.size() * sizeof(T)), step);
        return b;
    }
    template <class T>
    std::vector<T> download(const T* device, std::size_t count, const char* step) const {
        std::vector<T> host(count);
        if (count != 0) check(cuda::copy_to_host(host.data(), device, count * sizeof(T)), step);
        return host;
    }

    // One thread per item on the legacy default stream.
    template <class Launch, class Args>
    void launch(Launch kernel, uint64_t items, const Args& args, const char* step) const {
        cuda::check_kernel_items(items, step);
        check(kernel(static_cast<uint32_t>(items), cuda::kThreadsPerBlock, nullptr, args), step);
    }

private:
    const char* prefix_;
};

// Where a device pointer passed as a 64-bit address points.
template <class T>
T* device_address(uint64_t address) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

}  // namespace tarn::optix::kernels
