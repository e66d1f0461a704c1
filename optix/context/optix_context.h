#pragma once
// The GPU the OptiX backend works on: a CUDA device, the backend's one CUDA
// stream and the OptiX device context (with its disk cache of compiled
// modules). Scene managers and simulators hold it by reference; it must
// outlive them.

#include <cstdint>
#include <string>
#include <utility>

#include "optix/api/optix_api.h"
#include "optix/device/cuda_device.h"
#include "optix/device/cuda_status_check.h"

namespace tarn {

class OptiXContext {
public:
    // A cache location with a NUL character throws std::invalid_argument
    // before any device call; every other failure throws
    // std::runtime_error, and a cache location OptiX refuses only warns on
    // standard error. Makes `device_id` the calling thread's
    // current device.
    OptiXContext(int32_t device_id, const std::string& cache_location);
    ~OptiXContext();
    OptiXContext(const OptiXContext&) = delete;
    OptiXContext& operator=(const OptiXContext&) = delete;

    std::string device_name() const { return device_name_; }
    uint64_t total_vram_mb() const { return total_memory_ >> 20; }
    // Queried on the context's device at each call; a failed query throws
    // "CUDA: free memory query - <text>".
    uint64_t free_vram_mb() const;
    int32_t compute_capability_major() const { return major_; }
    int32_t compute_capability_minor() const { return minor_; }
    int32_t device_id() const { return device_id_; }

    bool cache_enabled() const;
    std::string cache_location() const;
    // (low water mark, high water mark) in bytes.
    std::pair<uint64_t, uint64_t> cache_database_sizes() const;

    OptixDeviceContext optix_context = nullptr;
    cuda::Stream stream = nullptr;

private:
    void release() noexcept;

    int32_t device_id_ = 0;
    std::string device_name_;
    uint64_t total_memory_ = 0;
    int32_t major_ = 0;
    int32_t minor_ = 0;
};

// The OptiX log callback: levels 1 (fatal) and 2 (error) go to standard
// error as "[OptiX][<tag>] <message>", and to the OptiXLogCapture of the
// calling thread; the others are dropped.
void optix_log_callback(unsigned int level, const char* tag, const char* message, void* data);

// While it lives, the messages of levels 1 and 2 that OptiX logs on this
// thread: the reason a call it refuses gives (captures nest; the innermost
// takes them).
class OptiXLogCapture {
public:
    OptiXLogCapture() noexcept;
    ~OptiXLogCapture();
    OptiXLogCapture(const OptiXLogCapture&) = delete;
    OptiXLogCapture& operator=(const OptiXLogCapture&) = delete;
    // The messages logged so far, "; " between them.
    const std::string& text() const noexcept { return text_; }
    void add(const char* message);

private:
    std::string text_;
    OptiXLogCapture* outer_;
};

// The OptiX status check (beside check_cuda, "CUDA: <step> - <text>"):
// "OptiX: <step> (<result code>)", thrown as std::runtime_error; with the
// reason OptiX logged for a refusal, "OptiX: <step> (<result code>): <reason>".
void check_optix(int result, const char* step);
void check_optix(int result, const char* step, const OptiXLogCapture& log);

}  // namespace tarn
