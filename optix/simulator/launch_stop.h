#pragma once
// Ctrl-C during a launch. The walks through the tiles of a periodic scene
// read the launch's stop word (common/sampling/walk_stop.h), a word of
// mapped host memory the device reads; the host waits for the launch as
// every device module waits for its work (common/execution/device_stop.h):
// on a stop it raises the word, waits for the launch and then lets the stop
// go on. The module's test twin runs a launch on the host's own thread: its
// traces make the host's looks through look_during_launch().

#include <atomic>
#include <cstdint>

#include "common/execution/device_stop.h"
#include "optix/device/cuda_device.h"
#include "optix/simulator/launch_params.h"

namespace tarn::optix {

class LaunchStop {
public:
    LaunchStop() = default;
    ~LaunchStop();
    LaunchStop(const LaunchStop&) = delete;
    LaunchStop& operator=(const LaunchStop&) = delete;

    // The word's device address (allocated on first use), lowered.
    DevicePointer lowered_word();

    // Runs launch(), which queues work on `stream`, and waits for that work,
    // looking for Ctrl-C meanwhile; a stop is raised once the work ended.
    template <class Launch>
    void run(cuda::Stream stream, const char* step, Launch&& launch) {
        const Running running(*this);
        launch();
        wait(stream, step);
    }

private:
    friend void look_during_launch() noexcept;
    // This thread's launch in progress, for the twin's looks.
    class Running {
    public:
        explicit Running(LaunchStop& stop) noexcept;
        ~Running();

    private:
        LaunchStop* outer_;
    };

    void wait(cuda::Stream stream, const char* step);

    std::atomic<std::uint32_t>* word_ = nullptr;
    void* device_word_ = nullptr;
    backend::DeviceStop stop_;
};

// The look for Ctrl-C the host makes beside a running launch, for the test
// twin, which runs the launch on the host's thread and calls this from its
// traces; nothing outside a launch. (A forced unwind of the thread ends the
// process here: the twin's launch cannot pass one.)
void look_during_launch() noexcept;

}  // namespace tarn::optix
