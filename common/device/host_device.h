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
