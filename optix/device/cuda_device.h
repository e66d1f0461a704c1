#pragma once
// The CUDA device layer of the OptiX module: every call the host code makes
// to the CUDA runtime goes through these functions. Two implementations are
// chosen at link time: the CUDA runtime (the module), or a host emulation
// (the module's test twin, which runs where there is no GPU).
//
// No CUDA header here: a status is the runtime's error code (0 is success),
// a stream an opaque handle.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::cuda {

using Status = int;
constexpr Status kSuccess = 0;

using Stream = void*;

struct DeviceProperties {
    std::string name;
    uint64_t total_memory = 0;
    int32_t major = 0;
    int32_t minor = 0;
};

Status set_device(int32_t device);
Status get_device(int32_t* device);
Status get_device_properties(DeviceProperties* properties, int32_t device);
// Free and total memory of the current device, in bytes.
Status memory_info(std::size_t* free_bytes, std::size_t* total_bytes);
Status stream_create(Stream* stream);
Status stream_destroy(Stream stream);
// The runtime's text for a status.
const char* error_string(Status status);

}  // namespace tarn::cuda
