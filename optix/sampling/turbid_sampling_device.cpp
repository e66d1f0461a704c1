/*
 * Draws turbid sampling candidates with a CUDA kernel and feeds them to the shared sampling
 * execution. The overload taking a context checks the file and forwards to the one taking a driver
 * and stream, which loads the module once and passes the loaded kernel as a callable to
 * execute_turbid_sampling_debug. Each call of that object handles one chunk: it uploads the
 * owner's triangles, launches, waits, and copies the downloaded arrays into the caller's vector.
 * Driver errors become exceptions, and stack objects own the module and buffers, so unwinding
 * releases them.
 */
#include "optix/sampling/turbid_sampling_device.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "common/execution/caller_check.h"
#include "common/turbid/sampling/turbid_sampling_execution.h"
#include "optix/context/optix_context.h"

namespace tarn::backend {
namespace {

using turbid::sampling_detail::TurbidSamplingFloat4;

// Used both as the block size of the launch and as the divisor for the block count; the two must
// agree or candidates would be left out.
constexpr unsigned kThreads = 128;
// Looked up by name in the module, so it must equal the kernel's unmangled symbol in the PTX.
constexpr const char* kEntry = "turbidSamplingCandidates";

std::string status_text(const cuda::DriverApi& driver, cuda::DriverResult result, const char* step) {
    return std::string("OptiX CUDA Turbid sampling: ") + step + " failed (" + cuda::driver_error_text(driver, result) +
           ")";
}

// For steps whose cleanup is left to destructors. The kernel's constructor does not use it,
// because there the module must be unloaded by hand and the message names the artifact.
void check(const cuda::DriverApi& driver, cuda::DriverResult result, const char* step) {
    if (result != 0) throw std::runtime_error(status_text(driver, result, step));
}

// Shared by the early check and the loading constructor, so the message is the same wherever the
// file is found missing.
[[noreturn]] void refuse_missing(const std::string& path) {
    throw std::runtime_error("OptiX Turbid sampling PTX is missing: " + path + ". No fallback was performed.");
}

// The module and its kernel for one call; unloaded on every way out.
class LoadedSamplingKernel {
public:
    LoadedSamplingKernel(const cuda::DriverApi& driver, void* stream, const std::string& path)
        : driver_(driver), stream_(stream) {
        std::vector<char> image;
        if (!cuda::read_kernel_image(path, image)) refuse_missing(path);
        const std::string feature = "Backend 'optix' private feature '_turbid_sampling_debug' ";
        // The call takes no length: the driver reads PTX text up to its terminating zero, which
        // the image must therefore contain.
        const cuda::DriverResult loaded = driver.module_load_data(&module_, image.data(), 0, nullptr, nullptr);
        if (loaded != 0) {
            module_ = nullptr;
            throw std::runtime_error(feature + "could not load artifact '" + path + "': " +
                                     status_text(driver, loaded, "cuModuleLoadDataEx(turbid_sampling.ptx)") +
                                     ". No fallback was performed.");
        }
        const cuda::DriverResult found = driver.module_get_function(&function_, module_, kEntry);
        if (found != 0) {
            // A constructor that throws runs no destructor.
            driver.module_unload(module_);
            module_ = nullptr;
            throw std::runtime_error(feature + "artifact '" + path + "' is missing symbol '" + kEntry + "': " +
                                     status_text(driver, found, "cuModuleGetFunction(turbidSamplingCandidates)") +
                                     ". No fallback was performed.");
        }
    }
    // The result of unloading is dropped, since a destructor must not throw.
    ~LoadedSamplingKernel() {
        if (module_ != nullptr) driver_.module_unload(module_);
    }
    LoadedSamplingKernel(const LoadedSamplingKernel&) = delete;
    LoadedSamplingKernel& operator=(const LoadedSamplingKernel&) = delete;

    // The candidate generator of the shared execution.
    void operator()(const PreparedTurbidSamplingOwner& owner, uint32_t first_index,
                    std::vector<TurbidSamplingCandidate>& candidates) const;

private:
    // Held by reference, so the driver table must outlive this object.
    const cuda::DriverApi& driver_;
    void* stream_;
    cuda::DriverModule module_ = nullptr;
    cuda::DriverFunction function_ = nullptr;
};

// A chunk's device buffers, freed on every way out.
struct ChunkBuffers {
    const cuda::DriverApi& driver;
    // Zero means not allocated. If the third allocation fails, the destructor frees the first two
    // and skips the rest.
    cuda::DevicePointer triangles = 0, positions = 0, normals = 0, ids = 0, status = 0;
    ~ChunkBuffers() {
        for (const cuda::DevicePointer p : {status, ids, normals, positions, triangles})
            if (p != 0) driver.mem_free(p);
    }
};

// Fills one chunk whose size is that of candidates. The vector is written only after the stream
// has been synchronized, so an exception leaves it as it was; an empty chunk returns before the
// driver is called.
void LoadedSamplingKernel::operator()(const PreparedTurbidSamplingOwner& owner, uint32_t first_index,
                                      std::vector<TurbidSamplingCandidate>& candidates) const {
    check_caller();
    const std::size_t n = candidates.size();
    if (n == 0) return;
    // Corners are stored three to a triangle without an index buffer: 36 vertices are 12
    // triangles.
    const uint64_t triangles = owner.world_vertices.size() / 3;
    // The kernel's triangle count and candidate count are 32-bit.
    if (triangles > UINT32_MAX || n > INT32_MAX) throw std::overflow_error("OptiX Turbid sampling chunk exceeds native device indexing");
    const cuda::DriverApi& d = driver_;
    ChunkBuffers b{d};
    const std::size_t corner_bytes = owner.world_vertices.size() * sizeof(TurbidSamplingFloat4);
    check(d, d.mem_alloc(&b.triangles, corner_bytes), "cuMemAlloc");
    // 16 bytes per candidate is one TurbidSamplingFloat4 and 4 bytes one 32-bit word; the
    // downloads below rely on these sizes. 1000 candidates take 40000 bytes in the four output
    // buffers.
    check(d, d.mem_alloc(&b.positions, n * 16), "cuMemAlloc");
    check(d, d.mem_alloc(&b.normals, n * 16), "cuMemAlloc");
    check(d, d.mem_alloc(&b.ids, n * 4), "cuMemAlloc");
    check(d, d.mem_alloc(&b.status, n * 4), "cuMemAlloc");
    check(d, d.memcpy_to_device_async(b.triangles, owner.world_vertices.data(), corner_bytes, stream_),
          "upload closed triangles");

    const turbid::TurbidDomainComponent& c = owner.component;
    // The launch takes addresses of argument values, so each scalar needs a variable of exactly
    // the kernel's parameter type. The order in arguments is the kernel's parameter order, which
    // nothing checks at compile time.
    uint32_t triangle_count = static_cast<uint32_t>(triangles);
    float bounds[6] = {c.bounds_min[0], c.bounds_min[1], c.bounds_min[2], c.bounds_max[0], c.bounds_max[1], c.bounds_max[2]};
    uint32_t stream_key = owner.stream_key;
    uint32_t distribution = c.leaf_angle_distribution;
    int32_t orientation = c.closed_orientation;
    uint32_t first = first_index;
    int32_t count = static_cast<int32_t>(n);
    void* arguments[] = {&b.triangles, &triangle_count, &bounds[0], &bounds[1], &bounds[2], &bounds[3],
                         &bounds[4],   &bounds[5],      &stream_key, &distribution, &orientation, &first,
                         &count,       &b.positions,    &b.normals,  &b.ids,        &b.status};
    // Rounded up: 300 candidates give (300 + 127) / 128 = 3 blocks, or 384 threads. The kernel
    // gets count so that the 84 spare threads can be told apart.
    const unsigned blocks = static_cast<unsigned>((n + kThreads - 1) / kThreads);
    check(d, d.launch_kernel(function_, blocks, 1, 1, kThreads, 1, 1, 0, stream_, arguments, nullptr),
          "cuLaunchKernel(turbidSamplingCandidates)");

    // Declared before the downloads and kept past the synchronize, because the asynchronous copies
    // write into this memory.
    std::vector<TurbidSamplingFloat4> positions(n), normals(n);
    std::vector<int32_t> ids(n), status(n);
    check(d, d.memcpy_to_host_async(positions.data(), b.positions, n * 16, stream_), "download Turbid candidate positions");
    check(d, d.memcpy_to_host_async(normals.data(), b.normals, n * 16, stream_), "download Turbid candidate normals");
    check(d, d.memcpy_to_host_async(ids.data(), b.ids, n * 4, stream_), "download Turbid candidate ids");
    check(d, d.memcpy_to_host_async(status.data(), b.status, n * 4, stream_), "download Turbid candidate status");
    // Copies on one stream run in order after the kernel, but their data may be read only once
    // this returns.
    check(d, d.stream_synchronize(stream_), "synchronize Turbid sampling");
    for (std::size_t i = 0; i < n; ++i) {
        TurbidSamplingCandidate& out = candidates[i];
        out.position = {positions[i].x, positions[i].y, positions[i].z};
        out.normal = {normals[i].x, normals[i].y, normals[i].z};
        // The casts keep the bits, so a word of -1 becomes 4294967295.
        out.candidate_index = static_cast<uint32_t>(ids[i]);
        out.status = static_cast<uint32_t>(status[i]);
    }
}

}  // namespace

TurbidSamplingDebugResult debug_turbid_samples_optix(const cuda::DriverApi& driver, void* stream,
                                                     const std::string& ptx_path,
                                                     const turbid::TurbidSamplingDebugRequest& request) {
    // Loaded before the request is handed on, so a missing or unusable artifact is reported first,
    // and one module serves the chunks of the whole call.
    const LoadedSamplingKernel kernel(driver, stream, ptx_path);
    const TurbidSamplingDebugResult::PrivateExecutionIdentity identity{ExecutionBackend::optix,
                                                                       "optix.cuda.turbid_sampling", true};
    return execute_turbid_sampling_debug(request, identity, kernel);
}

TurbidSamplingDebugResult debug_turbid_samples_optix(OptiXContext& context, const std::string& ptx_path,
                                                     const turbid::TurbidSamplingDebugRequest& request) {
    // A missing file is reported before the driver library is looked for.
    std::vector<char> image;
    // The image read here is only a check; the call below reads the file again and raises the same
    // error if it has gone meanwhile.
    if (!cuda::read_kernel_image(ptx_path, image)) refuse_missing(ptx_path);
    return debug_turbid_samples_optix(cuda::kernel_file_driver(), context.stream, ptx_path, request);
}

}  // namespace tarn::backend
