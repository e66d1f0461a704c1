#pragma once
// What every process kernels file does around its launches: device arrays
// owned by the frame (freed on every way out), blocking copies on the legacy
// default stream, one thread per item, and its status checks, each raised as
// std::runtime_error "<step>: <runtime text>" with the file's own step names.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/process/request_buffer.h"
#include "optix/device/cuda_device.h"
#include "optix/device/device_buffer.h"
#include "optix/device/kernel_launch.h"

namespace tarn::optix::kernels {

struct ProcessSteps {
    const char* allocate;
    const char* upload;
    const char* download;
    const char* clear;
};

class ProcessDeviceArrays {
public:
    explicit ProcessDeviceArrays(const ProcessSteps& steps) : steps_(steps) {}

    static void check(cuda::Status status, const char* step) {
        if (status != cuda::kSuccess) throw std::runtime_error(std::string(step) + ": " + cuda::error_string(status));
    }

    // `count` elements (at least one, so that every address is valid).
    template <class T>
    T* allocate(std::size_t count) {
        owned_.emplace_back();
        check(owned_.back().allocate((count == 0 ? 1 : count) * sizeof(T)), steps_.allocate);
        return reinterpret_cast<T*>(owned_.back().data());
    }
    template <class T>
    T* zeros(std::size_t count) {
        T* device = allocate<T>(count);
        check(cuda::fill_zero(device, (count == 0 ? 1 : count) * sizeof(T)), steps_.clear);
        return device;
    }
    template <class T>
    void upload(T* device, const T* host, std::size_t count) const {
        if (count != 0) check(cuda::copy_to_device(device, host, count * sizeof(T)), steps_.upload);
    }
    // A device copy of a request array, with the host array's count; an
    // absent array stays absent.
    template <class T>
    backend::RequestBuffer<T> mirror(const backend::RequestBuffer<T>& host) {
        if (host.count == 0) return {nullptr, 0};
        T* device = allocate<T>(host.count);
        upload(device, host.data, host.count);
        return {device, host.count};
    }
    template <class T>
    void download(std::vector<T>& host, const T* device) const {
        if (!host.empty()) check(cuda::copy_to_host(host.data(), device, host.size() * sizeof(T)), steps_.download);
    }

private:
    ProcessSteps steps_;
    std::vector<cuda::DeviceBuffer<unsigned char>> owned_;
};

// One thread per item on the legacy default stream, then a device-wide wait:
// "<name> launch" and "<name> execution" name the failures.
template <class Launch, class Args>
void launch_and_wait(Launch kernel, uint64_t items, const Args& args, const std::string& name) {
    const std::string launch = name + " launch", execution = name + " execution";
    cuda::check_kernel_items(items, launch.c_str());
    ProcessDeviceArrays::check(kernel(static_cast<uint32_t>(items), cuda::kThreadsPerBlock, nullptr, args),
                               launch.c_str());
    ProcessDeviceArrays::check(cuda::synchronize(), execution.c_str());
}

}  // namespace tarn::optix::kernels
