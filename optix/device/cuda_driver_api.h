#pragma once
// The CUDA driver calls of the paths that load PTX kernels from files,
// reached through a table filled from the driver library on first use: the
// module links no driver library, so it loads on machines without one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn::cuda {

using DriverResult = int;  // 0 is success
using DriverModule = struct DriverModuleHandle*;
using DriverFunction = struct DriverFunctionHandle*;
using DevicePointer = uint64_t;

struct DriverApi {
    DriverResult (*module_load)(DriverModule* module, const char* path);
    DriverResult (*module_unload)(DriverModule module);
    DriverResult (*module_get_function)(DriverFunction* function, DriverModule module, const char* name);
    DriverResult (*mem_alloc)(DevicePointer* pointer, std::size_t bytes);
    DriverResult (*mem_free)(DevicePointer pointer);
    DriverResult (*memcpy_to_device_async)(DevicePointer device, const void* host, std::size_t bytes, void* stream);
    DriverResult (*memcpy_to_host_async)(void* host, DevicePointer device, std::size_t bytes, void* stream);
    DriverResult (*launch_kernel)(DriverFunction function, unsigned int grid_x, unsigned int grid_y,
                                  unsigned int grid_z, unsigned int block_x, unsigned int block_y, unsigned int block_z,
                                  unsigned int shared_bytes, void* stream, void** arguments, void** extra);
    DriverResult (*stream_synchronize)(void* stream);
    DriverResult (*get_error_string)(DriverResult result, const char** text);
    // A module from an image in memory (a NUL-terminated PTX text), with no
    // JIT options.
    DriverResult (*module_load_data)(DriverModule* module, const void* image, unsigned int num_options,
                                     int* options, void** option_values);
    DriverResult (*get_error_name)(DriverResult result, const char** text);
};

// The table, filled on the first call (once per process, also when several
// threads ask at once). Throws std::runtime_error "CUDA driver library
// unavailable: <reason>" when libcuda.so.1 cannot be opened or lacks one of
// the calls; a later call tries again.
const DriverApi& driver_api();

// The driver that runs the kernels the module loads from PTX files: the
// driver library (driver_api) for the module; in the emulation a stand-in
// that runs the host form of each kernel registered under its entry name.
const DriverApi& kernel_file_driver();

// The bytes of the kernel file at `path` with a NUL appended, as the driver
// reads a PTX image; false when the file does not open.
bool read_kernel_image(const std::string& path, std::vector<char>& image);

// "<error name>: <error text>" of a driver result, "unknown" for a text the
// driver does not give.
std::string driver_error_text(const DriverApi& driver, DriverResult result);

}  // namespace tarn::cuda
