/*
 * Checks how a blocking run of numbered workers beside a monitor callback ends when all succeed,
 * when a worker throws and when the monitor throws. Workers poll the shared stop flag, while the
 * monitor waits on the team's mutex and condition variable.
 */
#include "embree/integrators/worker_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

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
    // Indices 0 to 3 running once each give 1 + 2 + 3 + 4 = 10.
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
                              // The predicate has to turn true although worker 2 threw, or run
                              // would never return.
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
    // Workers leave their loop only through stop, so a count of 3 right after run shows they ended
    // before the exception arrived.
    EXPECT_EQ(stopped.load(), 3);
}

}  // namespace
