/*
 * Keeps one 32-bit stop word in mapped host memory and tracks which launch the current thread has
 * in progress. The word's address comes from lowered_word(); run() then registers the launch,
 * queues it and polls the stream until its work is done.
 */
#include "optix/simulator/launch_stop.h"

#include <chrono>
#include <new>
#include <thread>

#include "optix/device/cuda_status_check.h"

namespace tarn::optix {
namespace {

// Innermost launch of this thread: a nested Running saves the outer one and its destructor puts it
// back.
thread_local LaunchStop* t_running = nullptr;

// How long the host sleeps between two looks at a running launch.
constexpr std::chrono::microseconds kLaunchPoll{200};

}  // namespace

LaunchStop::~LaunchStop() {
    if (word_ != nullptr) {
        // Placement new built the atomic, so it is destroyed by hand before its memory goes back.
        word_->~atomic();
        cuda::release_mapped(word_);
    }
}

DevicePointer LaunchStop::lowered_word() {
    if (word_ == nullptr) {
        void* host = nullptr;
        check_cuda(cuda::allocate_mapped(&host, &device_word_, sizeof(std::atomic<std::uint32_t>)), "stop word alloc");
        word_ = new (host) std::atomic<std::uint32_t>(0);
        stop_.set_word(word_);
    }
    word_->store(0, std::memory_order_relaxed);
    return reinterpret_cast<DevicePointer>(device_word_);
}

LaunchStop::Running::Running(LaunchStop& stop) noexcept : outer_(t_running) {
    stop.stop_.begin();
    t_running = &stop;
}

LaunchStop::Running::~Running() { t_running = outer_; }

void LaunchStop::wait(cuda::Stream stream, const char* step) {
    stop_.wait([&] {
        bool done = false;
        check_cuda(cuda::stream_done(stream, &done), step);
        if (!done) std::this_thread::sleep_for(kLaunchPoll);
        return done;
    });
}

void look_during_launch() noexcept {
    if (t_running != nullptr) t_running->stop_.look();
}

}  // namespace tarn::optix
