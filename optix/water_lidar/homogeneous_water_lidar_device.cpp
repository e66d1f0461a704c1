/*
 * Runs one CUDA kernel once per call to compute a bathymetric LiDAR result, with the input and
 * output passed as raw records in device memory. A call reads the kernel image, loads it as a
 * module, uploads the input, launches, downloads the output and waits on the stream, in that
 * order. Each driver result goes through one check that turns a failure into an exception, and a
 * holder object then releases the module and buffers. The OptiX entry adds only an early file
 * check and the context's stream.
 */
#include "optix/water_lidar/homogeneous_water_lidar_device.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "optix/context/optix_context.h"

namespace tarn::backend {
namespace {

// Sizes the device buffer, the host copy and the download alike; a static_assert further down ties
// it to the result record.
constexpr std::size_t kOutputBytes = 48;
// The input is uploaded byte for byte, so a changed layout has to stop the build instead of
// shifting the fields the kernel reads.
static_assert(sizeof(water_lidar::BathymetricLidarArtifactInputV1) == 108);

void check(const cuda::DriverApi& driver, cuda::DriverResult result, const char* step) {
    if (result == 0) return;
    throw std::runtime_error(std::string("OptiX bathymetric LiDAR: ") + step + " failed (" +
                             cuda::driver_error_text(driver, result) + "). No fallback was performed.");
}

// Whatever the call loaded or allocated, released on every way out.
struct DriverResources {
    const cuda::DriverApi& driver;
    cuda::DriverModule module = nullptr;
    cuda::DevicePointer input = 0;
    cuda::DevicePointer output = 0;
    // Handles still zero or null were never obtained and are skipped, so a failure at any step
    // releases just what came before it. Driver results are ignored here, as a destructor must not
    // throw.
    ~DriverResources() {
        if (output != 0) driver.mem_free(output);
        if (input != 0) driver.mem_free(input);
        if (module != nullptr) driver.module_unload(module);
    }
};

double seconds_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

std::vector<char> read_kernel_image(const std::string& kernel_path) {
    std::vector<char> image;
    if (!cuda::read_kernel_image(kernel_path, image)) {
        throw std::runtime_error("OptiX bathymetric LiDAR artifact is missing: " + kernel_path +
                                 ". No fallback was performed.");
    }
    return image;
}

water_lidar::BathymetricLidarArtifactResultV1 execute_homogeneous_water_lidar(
    const cuda::DriverApi& driver, void* stream, const std::string& kernel_path,
    const water_lidar::BathymetricLidarArtifactInputV1& input) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<char> image = read_kernel_image(kernel_path);
    DriverResources held{driver};
    // The driver call takes no image length, so it relies on the NUL that the file reader appends
    // to the PTX text.
    check(driver, driver.module_load_data(&held.module, image.data(), 0, nullptr, nullptr), "cuModuleLoadDataEx");
    cuda::DriverFunction function = nullptr;
    check(driver, driver.module_get_function(&function, held.module, "homogeneousWaterLidar"),
          "cuModuleGetFunction(homogeneousWaterLidar)");
    const auto t1 = std::chrono::steady_clock::now();

    check(driver, driver.mem_alloc(&held.input, sizeof(input)), "cuMemAlloc(input)");
    check(driver, driver.mem_alloc(&held.output, kOutputBytes), "cuMemAlloc(output)");
    // The copy is queued on the stream, so the caller's input has to stay alive until the
    // synchronize below.
    check(driver, driver.memcpy_to_device_async(held.input, &input, sizeof(input), stream), "upload input");
    const auto t2 = std::chrono::steady_clock::now();
    // The launch takes the address of each argument's value: the kernel gets two device pointers,
    // input first.
    void* arguments[] = {&held.input, &held.output};
    // A grid of 1 x 1 x 1 blocks of 1 x 1 x 1 threads, with no dynamic shared memory.
    check(driver, driver.launch_kernel(function, 1, 1, 1, 1, 1, 1, 0, stream, arguments, nullptr),
          "cuLaunchKernel(homogeneousWaterLidar)");
    unsigned char bytes[kOutputBytes] = {};
    check(driver, driver.memcpy_to_host_async(bytes, held.output, kOutputBytes, stream), "download output");
    // The host bytes may be read only after this wait, which also makes t3 cover the kernel and
    // the download.
    check(driver, driver.stream_synchronize(stream), "synchronize");
    const auto t3 = std::chrono::steady_clock::now();

    water_lidar::BathymetricLidarArtifactResultV1 result;
    static_assert(sizeof(water_lidar::BathymetricLidarResultRecordV1) == kOutputBytes);
    // Fills only the record part of the result; the execution details are set separately below.
    std::memcpy(static_cast<water_lidar::BathymetricLidarResultRecordV1*>(&result), bytes, kOutputBytes);

    ExecutionRecord& record = result.execution;
    record.backend = ExecutionBackend::optix;
    record.workflow = ExecutionWorkflow::lidar_waveform;
    record.executor = "optix.cuda.homogeneous_water_lidar";
    record.native = true;
    // Covers the file read, module load and function lookup. Allocation and queueing the upload,
    // t1 to t2, count in neither time.
    record.pipeline_create_jit_seconds = seconds_between(t0, t1);
    record.dispatch_seconds = seconds_between(t2, t3);
    return result;
}

water_lidar::BathymetricLidarArtifactResultV1 execute_homogeneous_water_lidar_optix(
    OptiXContext& context, const std::string& kernel_path, const water_lidar::BathymetricLidarArtifactInputV1& input) {
    // A missing file is reported before the driver library is looked for.
    read_kernel_image(kernel_path);
    // The image read above is discarded and read again inside, because driver_api() is evaluated
    // before the callee's body runs.
    return execute_homogeneous_water_lidar(cuda::driver_api(), context.stream, kernel_path, input);
}

}  // namespace tarn::backend
