#pragma once
// The CUDA device layer of the OptiX module: every call the host code makes
// to the CUDA runtime goes through these functions. Two implementations are
// chosen at link time: the CUDA runtime with CUB (the module), or a host
// emulation (the module's test twin and the C++ tests, which run where there
// is no GPU; cuda_emulation.h drives it).
//
// No CUDA header here: a status is the runtime's error code (0 is success),
// a stream an opaque handle (nullptr: the legacy default stream).

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::cuda {

using Status = int;
constexpr Status kSuccess = 0;
// The runtime's codes for a machine it cannot run on: the toolkit's stub
// library in place of a driver, no driver or one too old, no GPU.
constexpr Status kStubLibrary = 34;
constexpr Status kInsufficientDriver = 35;
constexpr Status kNoDevice = 100;

using Stream = void*;

struct DeviceProperties {
    std::string name;
    uint64_t total_memory = 0;
    int32_t major = 0;
    int32_t minor = 0;
};

// True for the host emulation (the module's test twin and the C++ tests).
bool emulated() noexcept;

// Devices.
Status set_device(int32_t device);
Status get_device(int32_t* device);
Status get_device_properties(DeviceProperties* properties, int32_t device);
// Free and total memory of the current device, in bytes.
Status memory_info(std::size_t* free_bytes, std::size_t* total_bytes);

// Streams.
Status stream_create(Stream* stream);
Status stream_destroy(Stream stream);

// Memory of the current device, and blocking copies on the legacy default
// stream.
Status allocate(void** pointer, std::size_t bytes);
Status release(void* pointer);
Status copy_to_device(void* device, const void* host, std::size_t bytes);
Status copy_to_host(void* host, const void* device, std::size_t bytes);
Status copy_on_device(void* destination, const void* source, std::size_t bytes);
Status fill_zero(void* device, std::size_t bytes);

// Waits for all work of the current device.
Status synchronize();
// Whether the work queued on `stream` has ended, without waiting.
Status stream_done(Stream stream, bool* done);

// Host memory the device reads while its work runs (mapped): `host` for the
// host, `device` the address the device reads it at.
Status allocate_mapped(void** host, void** device, std::size_t bytes);
Status release_mapped(void* host);
// The error of the last launch (cleared by the call).
Status last_error();
// The runtime's text for a status.
const char* error_string(Status status);

// The most pairs one sort takes: the library's radix sort counts its items
// in `int`. Callers refuse larger counts before any device call.
inline constexpr uint32_t kMaxSortPairs = 0x7fffffffu;

// Stable ascending sort of `count` 32-bit keys with their 32-bit payloads,
// both in device memory: equal keys keep their payloads' order. A count
// above kMaxSortPairs is an invalid value, nothing touched.
Status sort_pairs(uint32_t* keys, uint32_t* payloads, uint32_t count);

}  // namespace tarn::cuda
