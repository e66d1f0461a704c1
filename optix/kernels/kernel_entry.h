#pragma once
// The one place a kernel entry is made. A kernel body is a TARN_HOST_DEVICE
// function of (item index, argument record); TARN_KERNEL_1D(name, Args, body)
// defines
//   cuda::Status name(uint32_t items, uint32_t threads_per_block,
//                     cuda::Stream stream, const Args& args)
// which runs body(i, args) for every i below `items`: on the device under
// nvcc, or item by item through the device layer's emulation when a kernels
// file is compiled by the host compiler (the module's test twin), in the
// batches of launch_kernel_batches (kernel_launch.h). It returns the launch
// status; no items launch nothing.

#include <cstdint>

#include "common/device/host_device.h"
#include "optix/device/cuda_device.h"
#include "optix/device/kernel_launch.h"

#if defined(__CUDACC__)

#include <cuda_runtime.h>

#define TARN_KERNEL_1D(name, Args, body)                                                                           \
    __global__ void name##_entry(uint32_t first, uint32_t count, Args args) {                                      \
        const uint32_t k = blockIdx.x * blockDim.x + threadIdx.x;                                                  \
        if (k < count) body(first + k, args);                                                                      \
    }                                                                                                              \
    ::tarn::cuda::Status name(uint32_t items, uint32_t threads_per_block, ::tarn::cuda::Stream stream,           \
                              const Args& args) {                                                                  \
        return ::tarn::cuda::launch_kernel_batches(items, [&](uint32_t first, uint32_t count) {                   \
            const auto blocks = static_cast<unsigned int>(::tarn::cuda::block_count(count, threads_per_block));   \
            name##_entry<<<blocks, threads_per_block, 0, static_cast<cudaStream_t>(stream)>>>(first, count, args); \
            return ::tarn::cuda::last_error();                                                                     \
        });                                                                                                        \
    }

#else

#include "optix/device/cuda_emulation.h"

#define TARN_KERNEL_1D(name, Args, body)                                                                       \
    ::tarn::cuda::Status name(uint32_t items, uint32_t threads_per_block, ::tarn::cuda::Stream stream,       \
                              const Args& args) {                                                              \
        return ::tarn::cuda::launch_kernel_batches(items, [&](uint32_t first, uint32_t count) {               \
            return ::tarn::cuda::emulation::launch(#name, count, threads_per_block, stream,                   \
                                                   [&args, first](uint32_t k) { body(first + k, args); });    \
        });                                                                                                    \
    }

#endif
