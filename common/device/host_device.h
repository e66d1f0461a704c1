#pragma once
// Marks a function that the CUDA build compiles for the host and the device;
// every other compiler sees a plain function. Kernels shared with the device
// are plain structs and functions: no allocation, no exceptions, no virtual
// calls.

#if defined(__CUDACC__)
#define TARN_HOST_DEVICE __host__ __device__
#else
#define TARN_HOST_DEVICE
#endif

// Keeps a device function with a large frame out of line: its frame is then
// paid once along a call chain, not once at every site it would be inlined
// into. The host build inlines as it likes.
#if defined(__CUDACC__)
#define TARN_DEVICE_NOINLINE __noinline__
#else
#define TARN_DEVICE_NOINLINE
#endif
