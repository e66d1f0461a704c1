#include "embree/integrators/shared/worker_team.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace {

using tarn::embree::WorkerTeam;

TEST(WorkerTeam, RunsEveryWorkerAndTheMonitor) {
    WorkerTeam team;
    std::atomic<int> sum{0};
    bool monitored = false;
    team.run(4, [&](int w) { sum += w + 1; }, [&] {
        std::unique_lock<std::mutex> lock(team.mutex);
        team.progress.wait(lock, [&] { return team.all_finished(4); });
        monitored = true;
    });
    EXPECT_EQ(sum.load(), 10);
    EXPECT_TRUE(monitored);
}

TEST(WorkerTeam, AWorkerFailureStopsTheOthersAndReachesTheCaller) {
    WorkerTeam team;
    std::atomic<int> stopped{0};
    EXPECT_THROW(team.run(4,
                          [&](int w) {
                              if (w == 2) throw std::runtime_error("worker failed");
                              while (!team.stop.load()) std::this_thread::yield();
                              ++stopped;
                          },
                          [&] {
                              std::unique_lock<std::mutex> lock(team.mutex);
                              team.progress.wait(lock, [&] { return team.all_finished(4); });
                          }),
                 std::runtime_error);
    EXPECT_EQ(stopped.load(), 3);
}

TEST(WorkerTeam, AMonitorFailureStopsAndJoinsTheWorkers) {
    WorkerTeam team;
    std::atomic<int> stopped{0};
    EXPECT_THROW(team.run(3,
                          [&](int) {
                              while (!team.stop.load()) std::this_thread::yield();
                              ++stopped;
                          },
                          [] { throw std::logic_error("progress callback failed"); }),
                 std::logic_error);
    EXPECT_EQ(stopped.load(), 3);
}

// A caller check that asks to stop on its third call, as Ctrl-C does.
int caller_checks = 0;
void interrupt_on_third_check() {
    if (++caller_checks == 3) throw std::range_error("interrupted");
}

TEST(WorkerTeam, TheCallerCheckStopsWorkersThatNeverFinishOnTheirOwn) {
    caller_checks = 0;
    WorkerTeam team;
    std::atomic<int> stopped{0};
    {
        tarn::backend::ScopedCallerCheck check(&interrupt_on_third_check);
        EXPECT_THROW(team.run(3,
                              [&](int) {
                                  while (!team.stop.load()) std::this_thread::yield();
                                  ++stopped;
                              }),
                     std::range_error);
    }
    EXPECT_EQ(caller_checks, 3);
    EXPECT_EQ(stopped.load(), 3);
    // Out of its scope the check is gone.
    WorkerTeam quiet;
    quiet.run(2, [](int) {});
    EXPECT_EQ(caller_checks, 3);
}

// A calling thread ended while its team works (the C library's forced
// unwind, as the interpreter ends a thread whose progress callable takes its
// lock too late): the workers are stopped and joined, and the unwind goes on
// to end the thread. A catch that kept the unwind aborted the process
// ("FATAL: exception not rethrown"); hence a child process.
TEST(WorkerTeamDeathTest, AThreadEndedInItsMonitorStopsAndJoinsTheWorkersAndEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<int> stopped{0};
            std::thread caller([&] {
                WorkerTeam team;
                team.run(3,
                         [&](int) {
                             while (!team.stop.load()) std::this_thread::yield();
                             ++stopped;
                         },
                         [] { pthread_exit(nullptr); });
            });
            caller.join();
            std::exit(stopped.load());
        },
        ::testing::ExitedWithCode(3), "");
}

// Photon batches run one short team after another: each lasts less than the
// check interval, so only a clock kept across teams lets Ctrl-C reach them.
TEST(WorkerTeam, TheCallerCheckReachesAStreamOfShortTeams) {
    caller_checks = 0;
    tarn::backend::ScopedCallerCheck check(&interrupt_on_third_check);
    int teams = 0;
    try {
        for (; teams < 1000; ++teams) {
            WorkerTeam team;
            team.run(2, [](int) { std::this_thread::sleep_for(tarn::backend::kCallerCheckInterval / 10); });
        }
        FAIL() << "the teams were not stopped";
    } catch (const std::range_error&) {
    }
    EXPECT_EQ(caller_checks, 3);
    EXPECT_LT(teams, 100);
}

}  // namespace
