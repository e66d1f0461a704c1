/*
 * Opens the CUDA driver library at run time and hands out its entry points as one process-wide
 * table. driver_api fills the table on the first call that succeeds, with load resolving each
 * symbol by name through take. The other two functions read a kernel image from disk and put a
 * driver result into words.
 */
#include "optix/device/cuda_driver_api.h"

#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tarn::cuda {
namespace {

// F is deduced from the table field, so the cast follows its declared type; nothing checks that
// the type matches the symbol.
template <class F>
void take(void* library, const char* symbol, F& entry) {
    void* found = dlsym(library, symbol);
    if (found == nullptr) throw std::runtime_error(std::string("CUDA driver library unavailable: no ") + symbol);
    entry = reinterpret_cast<F>(found);
}

DriverApi load() {
    void* library = dlopen("libcuda.so.1", RTLD_NOW);
    if (library == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error(std::string("CUDA driver library unavailable: ") +
                                 (reason != nullptr ? reason : "libcuda.so.1 cannot be opened"));
    }
    // The library stays loaded for the process: the table points into it.
    DriverApi api{};
    take(library, "cuModuleLoad", api.module_load);
    take(library, "cuModuleUnload", api.module_unload);
    take(library, "cuModuleGetFunction", api.module_get_function);
    // The CUDA header maps the plain names to the _v2 ones by macro, but dlsym sees only exported
    // names, so the suffix is spelled out.
    take(library, "cuMemAlloc_v2", api.mem_alloc);
    take(library, "cuMemFree_v2", api.mem_free);
    take(library, "cuMemcpyHtoDAsync_v2", api.memcpy_to_device_async);
    take(library, "cuMemcpyDtoHAsync_v2", api.memcpy_to_host_async);
    take(library, "cuLaunchKernel", api.launch_kernel);
    take(library, "cuStreamSynchronize", api.stream_synchronize);
    take(library, "cuGetErrorString", api.get_error_string);
    take(library, "cuModuleLoadDataEx", api.module_load_data);
    take(library, "cuGetErrorName", api.get_error_name);
    return api;
}

}  // namespace

const DriverApi& driver_api() {
    static std::mutex mutex;
    static DriverApi api{};
    static bool filled = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (!filled) {
        // If load throws, `filled` stays false and the next call tries again.
        api = load();
        filled = true;
    }
    return api;
}

bool read_kernel_image(const std::string& path, std::vector<char>& image) {
    std::ifstream file(path, std::ios::binary);
    // On failure `image` keeps its old content.
    if (!file) return false;
    image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // The driver reads a PTX image up to its NUL.
    image.push_back('\0');
    return true;
}

std::string driver_error_text(const DriverApi& driver, DriverResult result) {
    const char* name = nullptr;
    const char* text = nullptr;
    // A failed lookup counts as no name; if both lookups fail the result is "unknown: unknown".
    if (driver.get_error_name == nullptr || driver.get_error_name(result, &name) != 0) name = nullptr;
    if (driver.get_error_string == nullptr || driver.get_error_string(result, &text) != 0) text = nullptr;
    return std::string(name != nullptr ? name : "unknown") + ": " + (text != nullptr ? text : "unknown");
}

}  // namespace tarn::cuda
