// Module compilation through OptiX's task interface on scripted task trees:
// every task runs once on the workers, all joined before the call returns,
// and a failing task drains the queue before the creation fails.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "optix/simulator/module_compile.h"
#include "tests/cpp/optix/simulator/simulator_fixture.h"
#include "tests/cpp/watchdog.h"

namespace {

using tarn::optix::create_module;
using tarn::optix::pipeline_compile_options;

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class ModuleCompile : public tarn::test::SimulatorTest {
protected:
    OptixModule compile(unsigned hardware_threads) {
        return create_module(context_->optix_context, pipeline_compile_options(), "module bytes", "probe",
                             hardware_threads);
    }
};

// Task 0 spawns 5 tasks and each of those 3: 21 tasks.
const std::vector<unsigned> kTwentyOne = [] {
    std::vector<unsigned> spawns(21, 0);
    spawns[0] = 5;
    for (int t = 1; t <= 5; ++t) spawns[t] = 3;
    return spawns;
}();

TEST_F(ModuleCompile, TasksRunOnceEachOnJoinedWorkers) {
    struct Case {
        unsigned hardware;
        std::vector<unsigned> spawns;
        int most_threads;
        const char* budget;
    };
    const Case cases[] = {
        {64, {}, 0, ""},
        {64, kTwentyOne, 16, "budget=16"},
        {0, kTwentyOne, 1, "budget=2"},
        {1, kTwentyOne, 1, "budget=2"},
        {3, {2, 0, 0}, 3, "budget=3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("hardware " + std::to_string(c.hardware) + ", tasks " + std::to_string(c.spawns.size()));
        library_.reset();
        ASSERT_EQ(library_.script_module(c.spawns.data(), static_cast<unsigned>(c.spawns.size()), UINT32_MAX, 0,
                                         OPTIX_MODULE_COMPILE_STATE_COMPLETED),
                  0);
        const tarn::test::Watchdog watchdog(std::chrono::seconds(60), "a scripted module compilation");
        OptixModule module = compile(c.hardware);
        ASSERT_NE(module, nullptr);
        // Counted by the threads that ran tasks: other threads of the process
        // (drivers, pools) start and end as they like. A joined thread may
        // still be listed for a moment after its join returned.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (library_.live_task_threads() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(library_.live_task_threads(), 0) << "a worker outlived the call";
        const std::string calls = library_.calls();
        EXPECT_EQ(occurrences(calls, "optixTaskExecute("), static_cast<int>(c.spawns.size()));
        for (std::size_t t = 0; t < c.spawns.size(); ++t) {
            EXPECT_EQ(occurrences(calls, " task=" + std::to_string(t) + " "), 1) << "task " << t;
        }
        if (c.spawns.empty()) {
            EXPECT_EQ(library_.task_threads(), 0);
        } else {
            EXPECT_GE(library_.task_threads(), 1);
            EXPECT_LE(library_.task_threads(), c.most_threads);
            EXPECT_EQ(occurrences(calls, c.budget), static_cast<int>(c.spawns.size()));
        }
        EXPECT_EQ(library_.live("tasks"), 0);
        optixModuleDestroy(module);
    }
}

TEST_F(ModuleCompile, AFailingTaskDrainsTheQueueAndTheRetrySucceeds) {
    struct Case {
        unsigned failing_task;
        int final_state;
    };
    // A failing task, and a tree that runs through but never completes.
    for (const Case& c : {Case{2, OPTIX_MODULE_COMPILE_STATE_COMPLETED}, Case{UINT32_MAX, OPTIX_MODULE_COMPILE_STATE_FAILED}}) {
        library_.reset();
        ASSERT_EQ(library_.script_module(kTwentyOne.data(), 21, c.failing_task, 7250, c.final_state), 0);
        const tarn::test::Watchdog watchdog(std::chrono::seconds(60), "a failing module compilation");
        testing::internal::CaptureStderr();
        try {
            compile(8);
            ADD_FAILURE() << "no error for a failed compilation";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Module create failed: probe");
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Module probe] test library: module m1\n");
        // Task 2 spawns three tasks that never exist; the other 18 all ran.
        const int expected = c.failing_task == 2 ? 18 : 21;
        EXPECT_EQ(occurrences(library_.calls(), "optixTaskExecute("), expected);
        EXPECT_EQ(library_.live("tasks"), 0);
        EXPECT_EQ(library_.live("modules"), 0);
        ASSERT_EQ(library_.script_module(nullptr, 0, UINT32_MAX, 0, OPTIX_MODULE_COMPILE_STATE_COMPLETED), 0);
        OptixModule retried = compile(8);
        EXPECT_NE(retried, nullptr);
        optixModuleDestroy(retried);
    }
}

}  // namespace
