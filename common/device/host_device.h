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

// Keeps a large device function out of its callers' frames, so that the
// continuation stack holds at once only the frames that are live together;
// the host build inlines as it likes.
#if defined(__CUDA_ARCH__)
#define TARN_DEVICE_NOINLINE __noinline__
#else
#define TARN_DEVICE_NOINLINE
#endif

// Folds a device function into its caller where a frame of its own would
// stack on the caller's along the heaviest call chain; the host build
// inlines as it likes.
#if defined(__CUDA_ARCH__)
#define TARN_DEVICE_INLINE __forceinline__
#else
#define TARN_DEVICE_INLINE
#endif

// Folds a small function into its host callers where the compiler would keep
// it out of line for its many call sites: one that every ray of a walk
// calls, whose call would cost as much as its body.
#if defined(__CUDA_ARCH__) || !defined(__GNUC__)
#define TARN_HOT_INLINE
#else
#define TARN_HOT_INLINE __attribute__((always_inline))
#endif

// Keeps the rarely taken, large part of a small hot host function out of
// line, so that the rest stays small enough to fold into its callers.
#if defined(__CUDA_ARCH__) || !defined(__GNUC__)
#define TARN_HOST_NOINLINE
#else
#define TARN_HOST_NOINLINE __attribute__((noinline))
#endif
