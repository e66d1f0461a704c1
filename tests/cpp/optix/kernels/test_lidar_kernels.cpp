// The LiDAR receiver response and point-cloud kernels on the emulated device,
// against worked cases and against the CPU path bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "tests/cpp/optix/emulated_device_test.h"
#include "tests/cpp/optix/lidar_gates.h"

namespace {

namespace cuda = tarn::cuda;
namespace emulation = tarn::cuda::emulation;
using namespace tarn::test;
using LidarKernels = tarn::test::EmulatedDeviceTest;

// Each case gives the expected active range, waveform and return bins by hand, then checks the
// whole point record against the CPU path as well. With taps [1, 2, 3] an impulse at bin 5 becomes
// 3, 2, 1 at bins 4, 5 and 6, so its return lies at bin 4.
TEST_F(LidarKernels, WorkedPulses) {
    // Peaks of 2, 3 and 1 at bins 2, 5 and 8. A limit of two returns keeps bins 2 and 5, the first
    // two in order of range.
    const std::vector<float> peaks = {0, 0, 2, 0, 0, 3, 0, 0, 1, 0};
    const struct Case {
        const char* name;
        Gate gate;
        // Taken from the raw waveform, before the taps widen it. A pulse without energy gives the
        // bin count and -1, so six zero bins yield {6, -1}, an empty range because first lies past
        // last.
        std::vector<int32_t> range;        // first and last active bin
        std::vector<float> convolved;      // empty: unchanged from the raw waveform
        std::vector<int32_t> return_bins;  // nearest first
    } cases[] = {
        {"zero pulse", one_pulse(std::vector<float>(6, 0.0f), {1, 2, 3}), {6, -1}, std::vector<float>(6, 0.0f), {}},
        // The window is bins 0 .. 1; the search starts at bin 1, so bin 0 is never a return.
        {"energy only in bin 0", one_pulse({1, 0, 0, 0, 0, 0}, {1, 2, 3}), {0, 0}, {2, 1, 0, 0, 0, 0}, {}},
        {"impulse through [1, 2, 3]", one_pulse({0, 0, 0, 0, 0, 1, 0, 0, 0}, {1, 2, 3}), {5, 5},
         {0, 0, 0, 0, 3, 2, 1, 0, 0}, {4}},
        {"plateau: one return at its first bin", one_pulse({0, 0, 2, 2, 0, 0}), {2, 3}, {}, {2}},
        {"S at the threshold is rejected", [] { Gate g = one_pulse({0, 2, 0, 0, 3, 0}); g.threshold = 2.0f; return g; }(),
         {1, 4}, {}, {4}},
        {"more peaks than max_returns", [&] { Gate g = one_pulse(peaks); g.max_returns = 2; return g; }(), {2, 8}, {},
         {2, 5}},
        {"max_returns 0", [&] { Gate g = one_pulse(peaks); g.max_returns = 0; return g; }(), {2, 8}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceRun device = run_on_device(c.gate);
        EXPECT_EQ(device.ranges, c.range);
        EXPECT_EQ(device.convolved, c.convolved.empty() ? c.gate.raw : c.convolved);
        // Fatal on a mismatch, because the loop below reads as many records as the case expects.
        ASSERT_EQ(device.counts, std::vector<int32_t>{static_cast<int32_t>(c.return_bins.size())});
        const int32_t count = static_cast<int32_t>(c.return_bins.size());
        for (int32_t n = 0; n < count; ++n) {
            // A record is eight floats: position in 0 to 2, convolved value in 3, return number
            // counted from 1 in 4, number of returns in 5, range in 6 and zero in 7.
            const float* r = device.points.data() + 8 * n;
            const int32_t bin = c.return_bins[static_cast<std::size_t>(n)];
            // range = min_range + resolution (bin + 1/2), exact in float here.
            const float range = 10.0f + 0.5f * (static_cast<float>(bin) + 0.5f);
            EXPECT_EQ(r[6], range);
            // The point lies at origin (1, 2, 3) plus range times direction (0, 0.6, -0.8). Bin 4
            // has range 10 + 0.5 * 4.5 = 12.25, which puts its point near (1, 9.35, -6.8).
            EXPECT_EQ(r[0], 1.0f + 0.0f * range);
            EXPECT_EQ(r[1], 2.0f + 0.6f * range);
            EXPECT_EQ(r[2], 3.0f + -0.8f * range);
            EXPECT_EQ(r[3], device.convolved[static_cast<std::size_t>(bin)]);
            EXPECT_EQ(r[4], static_cast<float>(n + 1));
            EXPECT_EQ(r[5], static_cast<float>(count));
            EXPECT_EQ(r[7], 0.0f);
        }
        EXPECT_TRUE(same_bits(device.points, run_on_cpu(c.gate).points));
    }
    // Two kernels per receiver response, 256 threads per block.
    for (const emulation::Launch& l : emulation::launches()) EXPECT_EQ(l.threads_per_block, 256u) << l.name;
}

// Host and device process the same generated gate. The final count asks for more than 100 records
// of eight floats, since two empty point lists would also compare equal.
TEST_F(LidarKernels, SeededWaveformsMatchTheCpuPathBitForBit) {
    const Gate g = seeded_gate();
    const DeviceRun device = run_on_device(g);
    const DeviceRun cpu = run_on_cpu(g);
    EXPECT_TRUE(same_bits(device.convolved, cpu.convolved));
    EXPECT_TRUE(same_bits(device.points, cpu.points));
    EXPECT_GT(device.points.size(), 8u * 100u);  // the gate has returns to compare
}

TEST_F(LidarKernels, PulseBinCountsFrom2To32AreRefusedBeforeAnyDeviceCall) {
    // 65536 * 65536 is 2^32, which wraps to zero in 32 bits. The pointers are null, so the refusal
    // has to come from the sizes before anything is read through them.
    EXPECT_THROW(tarn::optix::response::lidar_receiver::launch(nullptr, nullptr, nullptr, nullptr, 65536, 65536, 1, 1,
                                                               nullptr),
                 std::invalid_argument);
    // A negative pulse count has to be caught as well, since it would become a huge number once
    // converted to an unsigned type.
    EXPECT_THROW(tarn::optix::response::lidar_receiver::launch(nullptr, nullptr, nullptr, nullptr, -1, 4, 1, 1, nullptr),
                 std::invalid_argument);
    EXPECT_TRUE(emulation::launches().empty());
}

TEST_F(LidarKernels, AFailedFirstLaunchIsReturnedAtOnce) {
    const Gate g = one_pulse({0, 1, 0});
    const auto raw = upload(g.raw);
    const auto taps = upload(g.taps);
    cuda::DeviceBuffer<float> convolved;
    cuda::DeviceBuffer<int32_t> ranges;
    ASSERT_EQ(convolved.allocate(3), cuda::kSuccess);
    ASSERT_EQ(ranges.allocate(2), cuda::kSuccess);
    // Armed after the uploads and allocations, so the first launch inside the response is the one
    // that fails.
    emulation::fail_launch(1);
    EXPECT_EQ(tarn::optix::response::lidar_receiver::launch(raw.data(), convolved.data(), taps.data(), ranges.data(),
                                                            1, 3, 1, 0, nullptr),
              emulation::kLaunchFailure);
    // The failed launch is still recorded, so exactly one entry means that the second kernel was
    // not started on ranges that were never computed. The error comes back as a return code here,
    // not as an exception.
    ASSERT_EQ(emulation::launches().size(), 1u);
    EXPECT_EQ(emulation::launches()[0].name, "find_active_ranges");
}

}  // namespace
