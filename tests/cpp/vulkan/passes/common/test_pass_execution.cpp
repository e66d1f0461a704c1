// What a pass reports: the record of a Vulkan result before the pass adds
// its own entries, and progress between batches.

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "vulkan/passes/common/pass_execution.h"

namespace {

using namespace tarn::vulkan;
using tarn::backend::ExecutionBackend;
using tarn::backend::ExecutionWorkflow;

// A time of -1 means not reported, which keeps it apart from a measured time of zero. The profile
// and source hash start out empty for the pass to fill in.
TEST(PassExecution, RecordIsNativeVulkanWithTimingsUnreported) {
    const auto r = vulkan_execution_record(ExecutionWorkflow::sif_source_assembly, "vulkan.slang.x");
    EXPECT_EQ(r.backend, ExecutionBackend::vulkan);
    EXPECT_EQ(r.workflow, ExecutionWorkflow::sif_source_assembly);
    EXPECT_EQ(r.executor, "vulkan.slang.x");
    EXPECT_TRUE(r.native);
    EXPECT_TRUE(r.field_program_profile.empty() && r.field_program_source_sha256.empty());
    EXPECT_EQ(r.pipeline_create_jit_seconds, -1.0);
    EXPECT_EQ(r.dispatch_seconds, -1.0);
}

TEST(PassExecution, ProgressReportsMillisecondsSinceDispatchingBeganOnlyWhenSet) {
    PassProgress silent{ProgressCallback{}};
    silent.report(1, 2);  // nothing to call

    struct Report {
        int64_t done, total;
        float milliseconds;
    };
    std::vector<Report> reports;
    PassProgress progress([&](int64_t done, int64_t total, float ms) { reports.push_back({done, total, ms}); });
    // Sets the zero point of the reported times, so it has to come before the first report.
    progress.start();
    progress.report(1, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    progress.report(3, 3);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].done, 3);
    EXPECT_EQ(reports[1].total, 3);
    EXPECT_GE(reports[0].milliseconds, 0.0f);
    // The sleep lasts at least 20 ms; the bound of 19 leaves room for rounding in the float times.
    EXPECT_GE(reports[1].milliseconds - reports[0].milliseconds, 19.0f);
    // A loose upper bound that still catches a time counted from some moment long before start().
    EXPECT_LT(reports[1].milliseconds, 10000.0f);
}

}  // namespace
