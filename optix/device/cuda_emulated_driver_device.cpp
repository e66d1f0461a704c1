// The emulation's stand-in for the driver library on the paths that load
// kernels from PTX files: a module is the image's text, a function the host
// form of an entry the image declares, memory and launches the emulation's
// own (tracked, counted, and failing where a test arms a failure).
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "optix/device/cuda_driver_api.h"
#include "optix/device/cuda_emulation.h"

namespace tarn::cuda {
namespace emulation {
namespace {

// Driver result codes the stand-in returns besides the runtime's shared ones.
constexpr DriverResult kInvalidImage = 200;
constexpr DriverResult kNotFound = 500;

// What an opaque DriverModule points to. The text is copied, so the caller may free its image once
// load() returns.
struct Module {
    std::string image;
};

// The kernels registered by entry name and the number of modules now loaded, both guarded by the
// mutex.
struct Registry {
    std::mutex mutex;
    std::map<std::string, FileKernel> kernels;
    std::size_t loaded = 0;
};

// Built on first use, so a FileKernelRegistrar constructed during static initialisation finds it
// ready whatever the order of the source files.
Registry& registry() {
    static Registry r;
    return r;
}

// What an opaque DriverFunction points to. The name refers to the key in the registry's map, which
// stays in place because entries are never erased.
struct Function {
    const char* name;
    FileKernel kernel;
};

// Accepts any non-null text without parsing it; a missing entry shows up later, in get_function().
// The JIT options are ignored.
DriverResult load(DriverModule* module, const void* image, unsigned, int*, void**) {
    if (image == nullptr) return kInvalidImage;
    // The driver reads the image up to its NUL.
    auto* m = new Module{static_cast<const char*>(image)};
    *module = reinterpret_cast<DriverModule>(m);
    std::lock_guard<std::mutex> lock(registry().mutex);
    ++registry().loaded;
    return 0;
}

// Refuses every path: modules load here from an image in memory only, through load().
DriverResult load_file(DriverModule*, const char*) { return kInvalidImage; }

// The module must come from load() and be unloaded once, as the count drops by one on each call.
// Functions already looked up stay valid, since they are kept apart from the module.
DriverResult unload(DriverModule module) {
    delete reinterpret_cast<Module*>(module);
    std::lock_guard<std::mutex> lock(registry().mutex);
    --registry().loaded;
    return 0;
}

DriverResult get_function(DriverFunction* function, DriverModule module, const char* name) {
    const Module& m = *reinterpret_cast<const Module*>(module);
    // Two conditions must hold: the image text contains ".entry " followed by the name, and a host
    // form is registered under that name. Failing either gives the same not-found result.
    if (m.image.find(std::string(".entry ") + name) == std::string::npos) return kNotFound;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.kernels.find(name);
    if (found == r.kernels.end()) return kNotFound;
    // Lives as long as the registry: one per entry name.
    static std::map<std::string, Function> functions;
    // Map elements do not move when others are added, so handles given out earlier remain good,
    // and asking again for a name returns the same handle. The registry's lock, still held, guards
    // this map too.
    Function& f = functions[name];
    f = Function{found->first.c_str(), found->second};
    *function = reinterpret_cast<DriverFunction>(&f);
    return 0;
}

DriverResult mem_alloc(DevicePointer* pointer, std::size_t bytes) {
    void* p = nullptr;
    // A failed allocation leaves p null, so the caller receives address 0. The status passes
    // through unchanged, as error_name() and error_string() know the shared codes 1, 2 and 719.
    const Status status = allocate(&p, bytes);
    *pointer = reinterpret_cast<DevicePointer>(p);
    return status;
}

DriverResult mem_free(DevicePointer pointer) { return release(reinterpret_cast<void*>(pointer)); }

// The stream is ignored: the copy is finished on return, with the range check and counting of
// copy_to_device().
DriverResult to_device(DevicePointer device, const void* host, std::size_t bytes, void*) {
    return copy_to_device(reinterpret_cast<void*>(device), host, bytes);
}

DriverResult to_host(void* host, DevicePointer device, std::size_t bytes, void*) {
    return copy_to_host(host, reinterpret_cast<const void*>(device), bytes);
}

DriverResult launch_kernel(DriverFunction function, unsigned grid_x, unsigned grid_y, unsigned grid_z, unsigned block_x,
                           unsigned block_y, unsigned block_z, unsigned, void* stream, void** arguments, void**) {
    const Function& f = *reinterpret_cast<const Function*>(function);
    // Only one-dimensional launches are accepted, because a FileKernel receives a single linear
    // thread index.
    if (grid_y != 1 || grid_z != 1 || block_y != 1 || block_z != 1 || grid_x == 0 || block_x == 0) return 1;
    // Multiplied in 64 bits so that an oversized launch is refused and not wrapped: 65536 x 65536
    // would be 0 in 32 bits. A grid of 4 with blocks of 128 runs threads 0 to 511.
    const uint64_t threads = uint64_t{grid_x} * block_x;
    if (threads > UINT32_MAX) return 1;
    // Capturing by reference is sound because launch() runs all threads before it returns, while
    // the argument array is still alive.
    return launch(f.name, static_cast<uint32_t>(threads), block_x, stream,
                  [&](uint32_t i) { f.kernel(i, arguments); });
}

// Copies and launches have finished by the time they return, so nothing is left to wait for.
DriverResult stream_synchronize(void*) { return 0; }

// An unknown code gives a null text and a nonzero result, so callers must check before using the
// text. A code added here needs a case in error_string() as well.
DriverResult error_name(DriverResult result, const char** text) {
    switch (result) {
        case 1: *text = "CUDA_ERROR_INVALID_VALUE"; return 0;
        case 2: *text = "CUDA_ERROR_OUT_OF_MEMORY"; return 0;
        case kInvalidImage: *text = "CUDA_ERROR_INVALID_IMAGE"; return 0;
        case kNotFound: *text = "CUDA_ERROR_NOT_FOUND"; return 0;
        case 719: *text = "CUDA_ERROR_LAUNCH_FAILED"; return 0;
        default: *text = nullptr; return 1;
    }
}

DriverResult error_string(DriverResult result, const char** text) {
    switch (result) {
        case 1: *text = "invalid argument"; return 0;
        case 2: *text = "out of memory"; return 0;
        case kInvalidImage: *text = "device kernel image is invalid"; return 0;
        case kNotFound: *text = "named symbol not found"; return 0;
        case 719: *text = "unspecified launch failure"; return 0;
        default: *text = nullptr; return 1;
    }
}

}  // namespace

FileKernelRegistrar::FileKernelRegistrar(const char* entry, FileKernel kernel) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    // Registering an entry name again replaces the earlier kernel.
    registry().kernels[entry] = kernel;
}

std::size_t loaded_file_modules() {
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().loaded;
}

}  // namespace emulation

const DriverApi& kernel_file_driver() {
    static const DriverApi api = [] {
        // Value-initialised, so a member added to DriverApi but not set below is null and not an
        // arbitrary address.
        DriverApi a{};
        a.module_load = &emulation::load_file;
        a.module_unload = &emulation::unload;
        a.module_get_function = &emulation::get_function;
        a.mem_alloc = &emulation::mem_alloc;
        a.mem_free = &emulation::mem_free;
        a.memcpy_to_device_async = &emulation::to_device;
        a.memcpy_to_host_async = &emulation::to_host;
        a.launch_kernel = &emulation::launch_kernel;
        a.stream_synchronize = &emulation::stream_synchronize;
        a.get_error_string = &emulation::error_string;
        a.module_load_data = &emulation::load;
        a.get_error_name = &emulation::error_name;
        return a;
    }();
    return api;
}

}  // namespace tarn::cuda
