// Launch buffers of the simulator. A reallocation forgets the cached size
// before it frees anything and records the new size only once every buffer
// exists, so a failure part-way leaves nothing that a later call of the old
// size would mistake for allocated.
#include <cstring>
#include <stdexcept>
#include <string>

#include "optix/simulator/launch_grid_batches.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {
namespace {

// Clearing the caller's pointer along with the memory makes a second release of the same slot
// harmless, and lets a null test elsewhere in this class mean "not allocated".
void release(void*& pointer) {
    if (pointer != nullptr) cuda::release(pointer);
    pointer = nullptr;
}

// The old block goes before the new one is requested, so the two never occupy device memory
// together, and the contents are lost. A request for zero bytes ends with a null pointer, which is
// a valid state for an empty buffer.
void allocate(void*& pointer, std::uint64_t bytes, const char* step) {
    release(pointer);
    if (bytes == 0) return;
    check_cuda(cuda::allocate(&pointer, static_cast<std::size_t>(bytes)), step);
}

// Sizes are widened to unsigned 64-bit before they are multiplied, where -1 would turn into an
// enormous count, so negatives are refused first.
void require_non_negative(std::int32_t value, const char* name) {
    if (value < 0) throw std::invalid_argument(std::string(name) + " must not be negative");
}

}  // namespace

void Simulator::allocate_buffers(std::int32_t count, std::int32_t bands) {
    require_non_negative(count, "count");
    require_non_negative(bands, "bands");
    // The size alone is not enough: it starts as {0, 0}, so a first call with no paths and no
    // bands would match and return without the parameter block.
    if (buffer_size_ == std::make_pair(count, bands) && buffers_.params != nullptr) return;
    buffer_size_ = {0, 0};
    const std::uint64_t paths = static_cast<std::uint64_t>(count);
    // The product is taken in 64 bits because two valid 32-bit counts can overflow: 2,000,000
    // paths of 2,000 bands make 4,000,000,000 values, more than an int32 holds.
    const std::uint64_t values = paths * static_cast<std::uint64_t>(bands);
    // Hits and random streams scale with paths only, the two spectra with paths times bands. For
    // 1,000 paths of 4 bands that is 112,000 bytes of hits, 16,000 of streams and 16,000 for each
    // spectrum.
    allocate(buffers_.hits, paths * 112, "hits");
    allocate(buffers_.rngs, paths * 16, "rngs");
    allocate(buffers_.throughput, values * 4, "tp");
    allocate(buffers_.radiance, values * 4, "rad");
    // The block has a fixed size, so it survives a change of path or band count.
    if (buffers_.params == nullptr) allocate(buffers_.params, kLaunchParamsBytes, "params");
    buffer_size_ = {count, bands};
}

void Simulator::allocate_film(std::int32_t pixels, std::int32_t bands) {
    require_non_negative(pixels, "pixels");
    require_non_negative(bands, "bands");
    if (film_size_ == std::make_pair(pixels, bands)) return;
    film_size_ = {0, 0};
    allocate(buffers_.film, static_cast<std::uint64_t>(pixels) * static_cast<std::uint64_t>(bands) * 4, "film");
    film_size_ = {pixels, bands};
}

void Simulator::allocate_dynamic_spectrum(std::int32_t count, std::int32_t bands, bool with_radiance) {
    require_non_negative(count, "count");
    require_non_negative(bands, "bands");
    const std::uint64_t values = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(bands);
    // A matching size does not end the work, because the caller may have changed its mind about
    // radiance since the last call. The buffer is then added or dropped while the throughput stays
    // as it is.
    if (dynamic_size_ == std::make_pair(count, bands)) {
        if (with_radiance) {
            if (buffers_.dynamic_radiance == nullptr && values > 0) {
                allocate(buffers_.dynamic_radiance, values * 8, "dynamic spectrum radiance");
            }
        } else {
            release(buffers_.dynamic_radiance);
        }
        if (buffers_.dynamic_throughput == nullptr && values > 0) {
            allocate(buffers_.dynamic_throughput, values * 4, "dynamic spectrum throughput");
        }
        return;
    }
    dynamic_size_ = {0, 0};
    // Both old buffers are freed before either new one is requested, which keeps the peak device
    // memory down; it also drops the radiance when the new call does not want it.
    release(buffers_.dynamic_throughput);
    release(buffers_.dynamic_radiance);
    allocate(buffers_.dynamic_throughput, values * 4, "dynamic spectrum throughput");
    if (with_radiance) allocate(buffers_.dynamic_radiance, values * 8, "dynamic spectrum radiance");
    dynamic_size_ = {count, bands};
}

void Simulator::free_buffers() {
    for (void** p : {&buffers_.film, &buffers_.hits, &buffers_.rngs, &buffers_.throughput, &buffers_.radiance,
                     &buffers_.dynamic_throughput, &buffers_.dynamic_radiance, &buffers_.params}) {
        release(*p);
    }
    // The sizes must be reset with the pointers: allocate_film trusts its size alone, and would
    // otherwise return early with a null film.
    buffer_size_ = {0, 0};
    film_size_ = {0, 0};
    dynamic_size_ = {0, 0};
}

void Simulator::launch(OptixPipeline pipeline, const OptixShaderBindingTable& table, const LaunchParams& params,
                       unsigned width, unsigned height, cuda::Stream stream, const char* step,
                       const char* launch_step, unsigned depth) {
    if (pipeline == nullptr) throw std::runtime_error("OptiX: launch of a pipeline that was not created");
    if (buffers_.params == nullptr) allocate(buffers_.params, kLaunchParamsBytes, "params");
    LaunchParams sent = params;
    // The stop word goes into a local copy, so the caller's block is left unchanged and can be
    // reused for the next launch.
    sent.stop_word = launch_stop_.lowered_word();
    // The whole block, every launch: the synchronous copy waits for the
    // previous launch, so one device block serves consecutive launches.
    check_cuda(cuda::copy_to_device(buffers_.params, &sent, kLaunchParamsBytes), step);
    const OptiXLogCapture log;
    launch_stop_.run(stream, launch_step, [&] {
        const OptixResult launched = optixLaunch(pipeline, static_cast<CUstream>(stream),
                                                 reinterpret_cast<CUdeviceptr>(buffers_.params), kLaunchParamsBytes,
                                                 &table, width, height, depth);
        check_optix(launched, launch_step, log);
    });
}

std::uint64_t Simulator::launch_batch_items() const {
    if (launch_batch_override_ > 0) return launch_batch_override_;
    return cuda::emulated() ? kTwinLaunchBatchItems : kDeviceLaunchBatchItems;
}

void Simulator::launch_batches(OptixPipeline pipeline, const OptixShaderBindingTable& table, LaunchParams& params,
                               unsigned width, unsigned height, unsigned depth, cuda::Stream stream,
                               const LaunchSteps& steps) {
    params.grid_depth = depth;
    run_launch_boxes(width, height, depth, launch_batch_items(), steps.sync, [&](const LaunchBox& box) {
        // Launch indices start at zero in each box, so the origin is what places them in the whole
        // grid: index (3, 4, 0) in a box at (0, 512, 0) is grid cell (3, 516, 0). The caller's
        // block keeps the last box's origin afterwards.
        for (int axis = 0; axis < 3; ++axis) params.launch_origin[axis] = box.origin[axis];
        launch(pipeline, table, params, box.size[0], box.size[1], stream, steps.params, steps.launch, box.size[2]);
    });
}

void ensure_lidar_buffer(void*& pointer, std::size_t& capacity, std::size_t required, const char* step) {
    if (required == 0 || capacity >= required) return;
    const std::size_t grown = capacity + capacity / 2;
    // With a capacity of 1,000, a request for 1,200 gives 1,500, while a request for 1,600 gives
    // exactly 1,600.
    const std::size_t next = capacity != 0 && required < grown ? grown : required;
    // The new block is obtained before the old one is released, so a failed allocation leaves
    // pointer and capacity still describing the old buffer.
    void* made = nullptr;
    check_cuda(cuda::allocate(&made, next), step);
    if (pointer != nullptr) cuda::release(pointer);
    pointer = made;
    capacity = next;
}

// The block holds the buffer addresses of this moment, so it must be made after the allocations
// and made again after any reallocation. A buffer that does not exist travels as address 0.
LaunchParams Simulator::path_launch_params(const SceneData& data, std::int32_t paths, std::int32_t bands) const {
    const auto address = [](const void* pointer) { return reinterpret_cast<DevicePointer>(pointer); };
    LaunchParams params{};
    params.scene = data;
    params.hits = address(buffers_.hits);
    params.rngs = address(buffers_.rngs);
    params.path_count = paths;
    params.band_count = bands;
    params.throughput = address(buffers_.throughput);
    params.radiance = address(buffers_.radiance);
    params.dynamic_throughput = address(buffers_.dynamic_throughput);
    params.dynamic_radiance = address(buffers_.dynamic_radiance);
    return params;
}

}  // namespace tarn::optix
