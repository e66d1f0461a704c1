// How a batch of rays meets the device's limits: dispatch sizes, buffer
// capacity and the rays the device may not be given.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vulkan/trace/closest_hit_trace.h"

namespace {

using namespace tarn::vulkan;

// Lavapipe's limits: 65535 groups in x, storage buffers of 128 MiB.
const uint64_t kLavapipeBatch = trace_rays_per_batch(65535, 134217728);

// A batch is bounded by two device limits, and the smaller one wins. With 64 rays to a group,
// 65535 groups take 65535 * 64 = 4194240 rays, while 128 MiB at 32 bytes a ray would hold 4194304,
// so here the group count decides. One ray more opens a second batch that starts where the first
// ended.
TEST(TraceBatches, OneDispatchUpToTheGroupLimitThenMore) {
    EXPECT_EQ(kLavapipeBatch, 4194240u);
    const std::vector<TraceBatch> one = plan_trace_batches(4194240, kLavapipeBatch);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].groups, 65535u);
    EXPECT_EQ(one[0].count, 4194240u);
    const std::vector<TraceBatch> two = plan_trace_batches(4194241, kLavapipeBatch);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].first, 4194240u);
    EXPECT_EQ(two[1].count, 1u);
    EXPECT_EQ(two[1].groups, 1u);
    EXPECT_TRUE(plan_trace_batches(0, kLavapipeBatch).empty());
    // A device whose storage range is the tighter limit.
    EXPECT_EQ(trace_rays_per_batch(1u << 20, 32u * 1000), 1000u);
    // 130 rays in batches of 64 split into 64, 64 and 2; the last 2 still need a whole group.
    EXPECT_EQ(plan_trace_batches(130, 64)[2].groups, 1u);
}

TEST(TraceBatches, CapacityDoublesFrom64AndNeverPassesABatch) {
    struct Step {
        uint64_t capacity, rays, batch, expected;
    };
    // Doubling starts at 64 and stops once the rays fit, so 1000 rays give 1024. The batch size
    // caps the result: 70 rays would double to 128 but get 100.
    const Step steps[] = {{0, 1, kLavapipeBatch, 64},
                          {64, 65, kLavapipeBatch, 128},
                          {128, 10, kLavapipeBatch, 128},
                          {0, 1000, kLavapipeBatch, 1024},
                          {0, 4194241, kLavapipeBatch, kLavapipeBatch},
                          {kLavapipeBatch, 9000000, kLavapipeBatch, kLavapipeBatch},
                          {0, 70, 100, 100}};
    for (const Step& s : steps)
        EXPECT_EQ(grown_trace_capacity(s.capacity, s.rays, s.batch), s.expected) << s.capacity << " " << s.rays;
}

TEST(TraceBatches, PackedRaysAreTheFirst32BytesOfEachRay) {
    tarn::backend::Ray r;
    r.origin = {1, 2, 3};
    r.tmin = 0.5f;
    r.direction = {4, 5, 6};
    r.tmax = 7.0f;
    const GpuTraceRay g = pack_trace_rays({r})[0];
    // Each limit sits in the fourth component after its vector: origin, tmin, direction, tmax.
    const float expected[8] = {1, 2, 3, 0.5f, 4, 5, 6, 7};
    EXPECT_EQ(std::vector<float>(reinterpret_cast<const float*>(&g), reinterpret_cast<const float*>(&g) + 8),
              std::vector<float>(expected, expected + 8));
}

}  // namespace
