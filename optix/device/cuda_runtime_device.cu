// The device layer on the CUDA runtime (linked statically; it opens the
// driver library itself on first use, so the module loads without one) and
// CUB's radix sort.
#include <cuda_runtime_api.h>

#include <cub/device/device_radix_sort.cuh>

#include "optix/device/cuda_device.h"
#include "optix/device/cuda_driver_api.h"

namespace tarn::cuda {

Status set_device(int32_t device) { return cudaSetDevice(device); }

Status get_device(int32_t* device) { return cudaGetDevice(device); }

Status get_device_properties(DeviceProperties* properties, int32_t device) {
    cudaDeviceProp p{};
    const cudaError_t status = cudaGetDeviceProperties(&p, device);
    if (status != cudaSuccess) return status;
    properties->name = p.name;
    properties->total_memory = p.totalGlobalMem;
    properties->major = p.major;
    properties->minor = p.minor;
    return cudaSuccess;
}

bool emulated() noexcept { return false; }

const DriverApi& kernel_file_driver() { return driver_api(); }

Status memory_info(std::size_t* free_bytes, std::size_t* total_bytes) { return cudaMemGetInfo(free_bytes, total_bytes); }

Status stream_create(Stream* stream) {
    cudaStream_t s = nullptr;
    const cudaError_t status = cudaStreamCreate(&s);
    *stream = s;
    return status;
}

Status stream_destroy(Stream stream) { return cudaStreamDestroy(static_cast<cudaStream_t>(stream)); }

Status allocate(void** pointer, std::size_t bytes) { return cudaMalloc(pointer, bytes); }

Status release(void* pointer) { return cudaFree(pointer); }

Status copy_to_device(void* device, const void* host, std::size_t bytes) {
    return cudaMemcpy(device, host, bytes, cudaMemcpyHostToDevice);
}

Status copy_to_host(void* host, const void* device, std::size_t bytes) {
    return cudaMemcpy(host, device, bytes, cudaMemcpyDeviceToHost);
}

Status copy_on_device(void* destination, const void* source, std::size_t bytes) {
    return cudaMemcpy(destination, source, bytes, cudaMemcpyDeviceToDevice);
}

Status fill_zero(void* device, std::size_t bytes) { return cudaMemset(device, 0, bytes); }

Status synchronize() { return cudaDeviceSynchronize(); }

Status stream_done(Stream stream, bool* done) {
    const cudaError_t status = cudaStreamQuery(static_cast<cudaStream_t>(stream));
    *done = status != cudaErrorNotReady;
    return status == cudaErrorNotReady ? cudaSuccess : status;
}

Status allocate_mapped(void** host, void** device, std::size_t bytes) {
    cudaError_t status = cudaHostAlloc(host, bytes, cudaHostAllocMapped);
    if (status != cudaSuccess) return status;
    status = cudaHostGetDevicePointer(device, *host, 0);
    if (status != cudaSuccess) {
        cudaFreeHost(*host);
        *host = nullptr;
    }
    return status;
}

Status release_mapped(void* host) { return cudaFreeHost(host); }

Status last_error() { return cudaGetLastError(); }

const char* error_string(Status status) { return cudaGetErrorString(static_cast<cudaError_t>(status)); }

Status sort_pairs(uint32_t* keys, uint32_t* payloads, uint32_t count) {
    if (count == 0) return cudaSuccess;
    if (count > kMaxSortPairs) return cudaErrorInvalidValue;
    // CUB sorts from one buffer into another: the sorted pairs come back
    // into the caller's arrays.
    uint32_t* sorted_keys = nullptr;
    uint32_t* sorted_payloads = nullptr;
    void* scratch = nullptr;
    std::size_t scratch_bytes = 0;
    cudaError_t status = cub::DeviceRadixSort::SortPairs(nullptr, scratch_bytes, keys, keys, payloads, payloads,
                                                         static_cast<int>(count));
    if (status == cudaSuccess) status = cudaMalloc(&scratch, scratch_bytes);
    if (status == cudaSuccess) status = cudaMalloc(reinterpret_cast<void**>(&sorted_keys), count * sizeof(uint32_t));
    if (status == cudaSuccess) {
        status = cudaMalloc(reinterpret_cast<void**>(&sorted_payloads), count * sizeof(uint32_t));
    }
    if (status == cudaSuccess) {
        status = cub::DeviceRadixSort::SortPairs(scratch, scratch_bytes, keys, sorted_keys, payloads, sorted_payloads,
                                                 static_cast<int>(count));
    }
    if (status == cudaSuccess) {
        status = cudaMemcpy(keys, sorted_keys, count * sizeof(uint32_t), cudaMemcpyDeviceToDevice);
    }
    if (status == cudaSuccess) {
        status = cudaMemcpy(payloads, sorted_payloads, count * sizeof(uint32_t), cudaMemcpyDeviceToDevice);
    }
    cudaFree(sorted_payloads);
    cudaFree(sorted_keys);
    cudaFree(scratch);
    return status;
}

}  // namespace tarn::cuda
