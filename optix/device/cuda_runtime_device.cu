// The device layer on the CUDA runtime (linked statically; it opens the
// driver library itself on first use, so the module loads without one).
#include <cuda_runtime_api.h>

#include "optix/device/cuda_device.h"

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

Status memory_info(std::size_t* free_bytes, std::size_t* total_bytes) { return cudaMemGetInfo(free_bytes, total_bytes); }

Status stream_create(Stream* stream) {
    cudaStream_t s = nullptr;
    const cudaError_t status = cudaStreamCreate(&s);
    *stream = s;
    return status;
}

Status stream_destroy(Stream stream) { return cudaStreamDestroy(static_cast<cudaStream_t>(stream)); }

const char* error_string(Status status) { return cudaGetErrorString(static_cast<cudaError_t>(status)); }

}  // namespace tarn::cuda
