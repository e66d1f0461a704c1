/*
 * Builds and tears down the pair of CUDA stream and OptiX device context, and turns failed OptiX
 * calls into exceptions. Construction keeps a fixed order: location check, device selection,
 * properties, stream, OptiX initialisation, device context, then the optional disk cache. Errors
 * that OptiX logs reach optix_log_callback, which prints them and hands them to the thread's
 * innermost OptiXLogCapture, whose text check_optix can add to its exception. The captures form a
 * linked stack per thread, so they must be destroyed in reverse order, on the thread that made
 * them.
 */
#include "optix/context/optix_context.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "optix/api/optix_init.h"
#include "optix/device/scoped_device.h"

namespace tarn {
namespace {

// The cache location is read into a buffer of this size, up to its first
// NUL; a location that fills it without one is cut at its end.
constexpr std::size_t kCacheLocationBytes = 4096;

// A std::string must not be built from a null pointer, so a missing name becomes an empty string.
std::string optix_error_name(OptixResult result) {
    const char* name = optixGetErrorName(result);
    return name != nullptr ? name : "";
}

std::string optix_error_text(OptixResult result) {
    const char* text = optixGetErrorString(result);
    return text != nullptr ? text : "";
}

// The innermost capture of the calling thread, or null.
thread_local OptiXLogCapture* t_log_capture = nullptr;

}  // namespace

// Pushes this capture on the thread's stack: outer_ takes the old head before the body replaces
// it, and the destructor puts that head back.
OptiXLogCapture::OptiXLogCapture() noexcept : outer_(t_log_capture) { t_log_capture = this; }

OptiXLogCapture::~OptiXLogCapture() { t_log_capture = outer_; }

void OptiXLogCapture::add(const char* message) {
    if (!text_.empty()) text_ += "; ";
    text_ += message;
}

void optix_log_callback(unsigned int level, const char* tag, const char* message, void*) {
    if (level != 1 && level != 2) return;
    std::fprintf(stderr, "[OptiX][%s] %s\n", tag != nullptr ? tag : "", message != nullptr ? message : "");
    std::fflush(stderr);
    // No exception may leave the callback into OptiX.
    if (t_log_capture != nullptr && message != nullptr) {
        // Appending can throw when memory runs out; the capture then misses the message, which has
        // already been printed.
        try {
            t_log_capture->add(message);
        } catch (...) {
        }
    }
}

void check_optix(int result, const char* step) {
    if (result != 0) throw std::runtime_error(std::string("OptiX: ") + step + " (" + std::to_string(result) + ")");
}

void check_optix(int result, const char* step, const OptiXLogCapture& log) {
    if (result == 0) return;
    // With nothing captured this call throws, so the next line runs only with a reason to append:
    // step "launch", result 5 and log "a; b" give "OptiX: launch (5): a; b".
    if (log.text().empty()) check_optix(result, step);
    throw std::runtime_error(std::string("OptiX: ") + step + " (" + std::to_string(result) + "): " + log.text());
}

OptiXContext::OptiXContext(int32_t device_id, const std::string& cache_location) : device_id_(device_id) {
    // OptiX takes the location as a C string: an inner NUL would point the
    // cache somewhere else than asked.
    if (cache_location.find('\0') != std::string::npos) {
        throw std::invalid_argument("OptiX cache location must not contain a NUL character");
    }
    // Selection comes first because the stream and the OptiX context below are both made on the
    // thread's current device.
    const cuda::Status selected = cuda::set_device(device_id);
    if (selected != cuda::kSuccess) {
        throw std::runtime_error("Failed to set CUDA device: " + cuda::device_selection_reason(selected));
    }
    cuda::DeviceProperties properties;
    // A failed query does not stop construction: the name stays empty and the numbers stay zero.
    if (cuda::get_device_properties(&properties, device_id) == cuda::kSuccess) {
        device_name_ = properties.name;
        total_memory_ = properties.total_memory;
        major_ = properties.major;
        minor_ = properties.minor;
    }
    // This stands outside the try block because a failure here leaves nothing to release.
    if (cuda::stream_create(&stream) != cuda::kSuccess) {
        stream = nullptr;
        throw std::runtime_error("Failed to create CUDA stream");
    }
    // The destructor does not run for a constructor that throws: what was
    // made so far is released here.
    try {
        const int initialised = optix::optix_init();
        if (initialised != 0) throw std::runtime_error(optix::optix_init_failure(initialised));
        OptixDeviceContextOptions options{};
        options.logCallbackFunction = &optix_log_callback;
        options.logCallbackData = nullptr;
        // Level 3 lets warnings through as well, which the callback drops.
        options.logCallbackLevel = 3;
        options.validationMode = OPTIX_DEVICE_CONTEXT_VALIDATION_MODE_OFF;
        // The null first argument means the calling thread's current CUDA context, the one
        // selected above.
        const OptixResult created = optixDeviceContextCreate(nullptr, &options, &optix_context);
        if (created != OPTIX_SUCCESS) {
            // Nulled so that release() does not destroy a handle from a failed creation.
            optix_context = nullptr;
            throw std::runtime_error("Failed to create OptiX device context: " + optix_error_name(created) + " — " +
                                     optix_error_text(created));
        }
    } catch (...) {
        release();
        throw;
    }
    // An empty location leaves the cache settings as they are.
    if (cache_location.empty()) return;
    OptixResult cache = optixDeviceContextSetCacheLocation(optix_context, cache_location.c_str());
    // The cache is enabled only once its location is accepted, so `cache` holds the first failure.
    // The context works without it, hence a warning and no throw.
    if (cache == OPTIX_SUCCESS) cache = optixDeviceContextSetCacheEnabled(optix_context, 1);
    if (cache != OPTIX_SUCCESS) {
        std::fprintf(stderr, "[OptiX][CACHE] Unable to enable the TARN cache at '%s': %s — %s\n",
                     cache_location.c_str(), optix_error_name(cache).c_str(), optix_error_text(cache).c_str());
        std::fflush(stderr);
    }
}

OptiXContext::~OptiXContext() { release(); }

// Serves both the destructor and a half-built object in the constructor's catch block, so each
// handle is tested first. Nulling them makes a second call do nothing.
void OptiXContext::release() noexcept {
    if (optix_context != nullptr) optixDeviceContextDestroy(optix_context);
    optix_context = nullptr;
    if (stream != nullptr) cuda::stream_destroy(stream);
    stream = nullptr;
}

uint64_t OptiXContext::free_vram_mb() const {
    // The memory query reports on the current device, which may be another one by the time this is
    // called.
    const cuda::ScopedDevice device(device_id_, "Failed to set CUDA device: ");
    std::size_t free_bytes = 0;
    std::size_t total_bytes = 0;
    check_cuda(cuda::memory_info(&free_bytes, &total_bytes), "free memory query");
    // The shift drops any part of a MiB: 1572864 bytes, one and a half MiB, give 1.
    return static_cast<uint64_t>(free_bytes) >> 20;
}

bool OptiXContext::cache_enabled() const {
    int enabled = 0;
    const OptixResult result = optixDeviceContextGetCacheEnabled(optix_context, &enabled);
    if (result != OPTIX_SUCCESS) throw std::runtime_error("Failed to query OptiX cache state: " + optix_error_name(result));
    return enabled != 0;
}

std::string OptiXContext::cache_location() const {
    std::vector<char> buffer(kCacheLocationBytes, '\0');
    const OptixResult result = optixDeviceContextGetCacheLocation(optix_context, buffer.data(), buffer.size());
    if (result != OPTIX_SUCCESS) {
        throw std::runtime_error("Failed to query OptiX cache location: " + optix_error_name(result));
    }
    std::size_t length = 0;
    while (length < buffer.size() && buffer[length] != '\0') ++length;
    return std::string(buffer.data(), length);
}

std::pair<uint64_t, uint64_t> OptiXContext::cache_database_sizes() const {
    std::size_t low = 0;
    std::size_t high = 0;
    const OptixResult result = optixDeviceContextGetCacheDatabaseSizes(optix_context, &low, &high);
    if (result != OPTIX_SUCCESS) {
        throw std::runtime_error("Failed to query OptiX cache size limits: " + optix_error_name(result));
    }
    return {low, high};
}

}  // namespace tarn
