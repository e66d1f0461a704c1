#pragma once
// The host emulation of the device layer, and the controls its tests use:
// a settable set of devices, the current device per thread, tracked
// allocations (each on the device current when it was made), copies checked
// against their allocations and counted, kernel launches run item by item on
// the calling thread, and failures injected at the k-th allocation, copy,
// launch or synchronisation, at stream creation or at the free-memory query.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "optix/device/cuda_device.h"

namespace tarn::cuda::emulation {

// Runtime codes the emulation returns (their texts are the runtime's).
inline constexpr Status kInvalidValue = 1;
inline constexpr Status kMemoryAllocation = 2;
inline constexpr Status kInvalidDevice = 101;
inline constexpr Status kLaunchFailure = 719;

struct Device {
    std::string name = "Emulated device";
    uint64_t total_memory = uint64_t{8} << 30;
    uint64_t free_memory = uint64_t{6} << 30;
    int32_t major = 8;
    int32_t minor = 6;
};

struct Launch {
    std::string name;
    uint32_t items = 0;
    uint32_t threads_per_block = 0;
    uint64_t blocks = 0;
    Stream stream = nullptr;
};

// Forgets all state: one default device, current device 0 on every thread
// that asks next, no allocations, counters and injected failures cleared.
// Allocations still live are released.
void reset(std::vector<Device> devices = {Device{}});

// Failures armed until reset; k counts from 1 from the arming call on.
void fail_allocation(uint32_t k, Status status = kMemoryAllocation);
void fail_copy(uint32_t k, Status status = kInvalidValue);
void fail_launch(uint32_t k, Status status = kLaunchFailure);
void fail_synchronize(uint32_t k, Status status = kLaunchFailure);
void fail_stream_creation(Status status = kMemoryAllocation);
void fail_memory_info(Status status = kInvalidValue);

struct Counters {
    uint64_t allocations = 0;  // successful
    uint64_t releases = 0;
    uint64_t copies_to_device = 0;
    uint64_t copies_to_host = 0;
    uint64_t copies_on_device = 0;
    uint64_t overruns = 0;      // copies outside any allocation (refused)
    uint64_t bad_releases = 0;  // releases of an address not allocated
    uint64_t streams_live = 0;
};
Counters counters();
std::size_t live_allocations();
// The device an allocation was made on, or -1 for an address not allocated.
int32_t allocation_device(const void* pointer);
std::vector<Launch> launches();

// Runs body(i) for i below `items` on the calling thread, recording the
// launch; an injected launch failure runs nothing.
Status launch(const char* name, uint32_t items, uint32_t threads_per_block, Stream stream,
              const std::function<void(uint32_t)>& body);

// The host form of a kernel the module loads from a PTX file: thread
// `thread` of a launch with the driver's argument array. The stand-in driver
// (kernel_file_driver) finds it by its entry name when the loaded image
// declares that entry, and runs it through launch() over grid x block
// threads; its memory calls are this emulation's.
using FileKernel = void (*)(uint32_t thread, void** arguments);
struct FileKernelRegistrar {
    FileKernelRegistrar(const char* entry, FileKernel kernel);
};
// Modules the stand-in driver holds loaded.
std::size_t loaded_file_modules();

}  // namespace tarn::cuda::emulation
