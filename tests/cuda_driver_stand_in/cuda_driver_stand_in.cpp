// The stand-in's calls. Modules load from any image; the one function found
// is "homogeneousWaterLidar", whose launch keeps the 108 bytes of its input
// and runs the kernel's host build on them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "optix/kernels/homogeneous_water_lidar.cu"

// Carries out the CUDA driver calls on the host: a device address is a heap pointer, a copy is a
// memcpy, and a launch calls the kernel as an ordinary function. Work is finished when its call
// returns, so streams are ignored. C linkage keeps the names unmangled, and default visibility
// exports them from a shared library. The counter and the input copy are plain globals without a
// lock.
#define STAND_IN extern "C" __attribute__((visibility("default")))

namespace {

unsigned char last_input[108];
int loaded_modules = 0;

}  // namespace

STAND_IN int cuModuleLoad(void** module, const char*) {
    *module = &loaded_modules;
    ++loaded_modules;
    return 0;
}
STAND_IN int cuModuleLoadDataEx(void** module, const void*, unsigned int, int*, void**) {
    *module = &loaded_modules;
    ++loaded_modules;
    return 0;
}
STAND_IN int cuModuleUnload(void*) {
    --loaded_modules;
    return 0;
}
// Other names give 500, CUDA's not-found code. The handle is only a non-null address, which the
// launch ignores.
STAND_IN int cuModuleGetFunction(void** function, void*, const char* name) {
    if (std::strcmp(name, "homogeneousWaterLidar") != 0) return 500;
    *function = last_input;
    return 0;
}
// Memory comes back zeroed, and a failed allocation returns 2, CUDA's out-of-memory code.
STAND_IN int cuMemAlloc_v2(std::uint64_t* pointer, std::size_t bytes) {
    *pointer = reinterpret_cast<std::uint64_t>(std::calloc(1, bytes));
    return *pointer != 0 ? 0 : 2;
}
STAND_IN int cuMemFree_v2(std::uint64_t pointer) {
    std::free(reinterpret_cast<void*>(pointer));
    return 0;
}
STAND_IN int cuMemcpyHtoDAsync_v2(std::uint64_t device, const void* host, std::size_t bytes, void*) {
    std::memcpy(reinterpret_cast<void*>(device), host, bytes);
    return 0;
}
STAND_IN int cuMemcpyDtoHAsync_v2(void* host, std::uint64_t device, std::size_t bytes, void*) {
    std::memcpy(host, reinterpret_cast<const void*>(device), bytes);
    return 0;
}
STAND_IN int cuLaunchKernel(void*, unsigned int, unsigned int, unsigned int, unsigned int, unsigned int, unsigned int,
                            unsigned int, void*, void** arguments, void**) {
    // Each entry of arguments points to a variable holding a device address, hence the read before
    // the cast: entry 0 gives the input, entry 1 the result.
    const auto* input = reinterpret_cast<const tarn::water_lidar::BathymetricLidarArtifactInputV1*>(
        *static_cast<std::uint64_t*>(arguments[0]));
    // Copied before the kernel runs, so the test sees the input as it was passed.
    std::memcpy(last_input, input, sizeof(last_input));
    tarn::optix::kernels::homogeneous_water_lidar(
        input, reinterpret_cast<tarn::water_lidar::BathymetricLidarResultRecordV1*>(
                   *static_cast<std::uint64_t*>(arguments[1])));
    return 0;
}
// There is nothing to wait for, as the asynchronous copies above are already done.
STAND_IN int cuStreamSynchronize(void*) { return 0; }
STAND_IN int cuGetErrorString(int, const char** text) {
    *text = "stand-in error";
    return 0;
}
STAND_IN int cuGetErrorName(int, const char** text) {
    *text = "CUDA_ERROR_STAND_IN";
    return 0;
}

// Test controls: the last kernel input, and the modules loaded and not
// unloaded.
STAND_IN void tarn_cuda_stand_in_last_input(void* out) { std::memcpy(out, last_input, sizeof(last_input)); }
STAND_IN int tarn_cuda_stand_in_loaded_modules() { return loaded_modules; }
