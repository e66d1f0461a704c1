#include "common/execution/device_stop.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "common/execution/caller_check.h"

namespace {

using tarn::backend::DeviceStop;
using tarn::backend::ScopedCallerCheck;

void end_this_thread() { pthread_exit(nullptr); }

// Work on a device stand-in thread that runs until the stop word is raised.
struct Work {
    std::atomic<std::uint32_t> word{0};
    std::atomic<bool> running{true};
    std::thread device{[this] {
        while (word.load() == 0) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        running = false;
    }};
    ~Work() { device.join(); }
};

// A waiting thread ended by a forced unwind (the interpreter ends a thread
// that takes its lock too late): the word is raised and the work outwaited
// before the unwind frees what the work uses. A look that kept the unwind
// aborted the process; hence a child process, whose status says whether the
// work was still running when the waiting thread's frames were freed.
TEST(DeviceStopDeathTest, AThreadEndedWhileItWaitsRaisesTheWordAndOutwaitsTheWork) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Work work;
            std::atomic<int> freed_while_running{-1};
            std::thread waiting([&] {
                struct Frame {
                    Work& work;
                    std::atomic<int>& freed_while_running;
                    ~Frame() { freed_while_running = work.running.load() ? 1 : 0; }
                } frame{work, freed_while_running};
                DeviceStop stop;
                stop.set_word(&work.word);
                stop.begin();
                const ScopedCallerCheck check(&end_this_thread);
                stop.wait([&] { return !work.running.load(); });
            });
            waiting.join();
            std::exit(10 + freed_while_running.load());
        },
        ::testing::ExitedWithCode(10), "");
}

}  // namespace
