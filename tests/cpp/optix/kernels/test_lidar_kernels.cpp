// The LiDAR receiver response and point-cloud kernels on the emulated device,
// against worked cases and against the CPU path bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "common/lidar/lidar_receiver_kernel.h"
#include "common/lidar/lidar_return_extraction.h"
#include "optix/device/device_buffer.h"
#include "optix/kernels/point_cloud.h"
#include "optix/kernels/receiver_response.h"
#include "tests/cpp/optix/emulated_device_test.h"

namespace {

namespace cuda = tarn::cuda;
namespace emulation = tarn::cuda::emulation;
namespace lidar = tarn::lidar;
using LidarKernels = tarn::test::EmulatedDeviceTest;

struct Gate {
    int32_t pulses = 1, bins = 0, bands = 1;
    std::vector<float> raw;
    std::vector<float> taps;  // 2 half + 1
    std::vector<float> origins, directions;
    float min_range = 0.0f, resolution = 1.0f, threshold = 0.0f;
    int32_t max_returns = 4;

    int32_t half() const { return (static_cast<int32_t>(taps.size()) - 1) / 2; }
};

struct DeviceRun {
    std::vector<int32_t> ranges;
    std::vector<float> convolved;
    std::vector<int32_t> counts;
    std::vector<float> points;  // the counted records of every pulse, in pulse order
};

template <class T>
cuda::DeviceBuffer<T> upload(const std::vector<T>& host) {
    cuda::DeviceBuffer<T> buffer;
    EXPECT_EQ(buffer.allocate(host.size()), cuda::kSuccess);
    EXPECT_EQ(cuda::copy_to_device(buffer.data(), host.data(), buffer.bytes()), cuda::kSuccess);
    return buffer;
}

template <class T>
std::vector<T> download(const cuda::DeviceBuffer<T>& buffer) {
    std::vector<T> host(buffer.size());
    EXPECT_EQ(cuda::copy_to_host(host.data(), buffer.data(), buffer.bytes()), cuda::kSuccess);
    return host;
}

DeviceRun run_on_device(const Gate& g) {
    const std::size_t pulses = static_cast<std::size_t>(g.pulses);
    const auto raw = upload(g.raw);
    const auto taps = upload(g.taps);
    const auto origins = upload(g.origins);
    const auto directions = upload(g.directions);
    cuda::DeviceBuffer<float> convolved, slots;
    cuda::DeviceBuffer<int32_t> ranges, counts;
    EXPECT_EQ(convolved.allocate(g.raw.size()), cuda::kSuccess);
    EXPECT_EQ(cuda::fill_zero(convolved.data(), convolved.bytes()), cuda::kSuccess);
    EXPECT_EQ(ranges.allocate(2 * pulses), cuda::kSuccess);
    EXPECT_EQ(counts.allocate(pulses), cuda::kSuccess);
    EXPECT_EQ(slots.allocate(pulses * static_cast<std::size_t>(std::max(g.max_returns, 1)) * 8), cuda::kSuccess);
    EXPECT_EQ(tarn::optix::response::lidar_receiver::launch(raw.data(), convolved.data(), taps.data(), ranges.data(),
                                                            g.pulses, g.bins, g.bands, g.half(), nullptr),
              cuda::kSuccess);
    EXPECT_EQ(tarn::optix::product::lidar_returns::launch(
                  convolved.data(), ranges.data(), origins.data(), directions.data(), slots.data(), counts.data(),
                  g.pulses, g.bins, g.bands, g.half(), g.min_range, g.resolution, g.threshold, g.max_returns, nullptr),
              cuda::kSuccess);
    DeviceRun run{download(ranges), download(convolved), download(counts), {}};
    const std::vector<float> slot_values = download(slots);
    for (std::size_t p = 0; p < pulses; ++p) {
        const float* first = slot_values.data() + p * static_cast<std::size_t>(g.max_returns) * 8;
        run.points.insert(run.points.end(), first, first + 8 * run.counts[p]);
    }
    return run;
}

// The CPU module's path over the same gate.
DeviceRun run_on_cpu(const Gate& g) {
    DeviceRun run;
    run.convolved = g.raw;
    lidar::LidarGaussianKernelV1 kernel;
    kernel.half_width = g.half();
    kernel.weights = g.taps;
    lidar::lidar_receiver::apply(run.convolved, g.pulses, g.bins, g.bands, kernel);
    std::vector<lidar::LidarReturnRecord> records;
    lidar::lidar_returns::extract(run.convolved, g.origins.data(), g.directions.data(), g.pulses, g.bins, g.bands,
                                  g.min_range, g.resolution, g.threshold, g.max_returns, records);
    for (const auto& r : records) run.points.insert(run.points.end(), r.begin(), r.end());
    return run;
}

Gate one_pulse(std::vector<float> raw, std::vector<float> taps = {1.0f}) {
    Gate g;
    g.bins = static_cast<int32_t>(raw.size());
    g.raw = std::move(raw);
    g.taps = std::move(taps);
    g.origins = {1.0f, 2.0f, 3.0f};
    g.directions = {0.0f, 0.6f, -0.8f};
    g.min_range = 10.0f;
    g.resolution = 0.5f;
    return g;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

TEST_F(LidarKernels, WorkedPulses) {
    const std::vector<float> peaks = {0, 0, 2, 0, 0, 3, 0, 0, 1, 0};
    const struct Case {
        const char* name;
        Gate gate;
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
        ASSERT_EQ(device.counts, std::vector<int32_t>{static_cast<int32_t>(c.return_bins.size())});
        const int32_t count = static_cast<int32_t>(c.return_bins.size());
        for (int32_t n = 0; n < count; ++n) {
            const float* r = device.points.data() + 8 * n;
            const int32_t bin = c.return_bins[static_cast<std::size_t>(n)];
            // range = min_range + resolution (bin + 1/2), exact in float here.
            const float range = 10.0f + 0.5f * (static_cast<float>(bin) + 0.5f);
            EXPECT_EQ(r[6], range);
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

TEST_F(LidarKernels, SeededWaveformsMatchTheCpuPathBitForBit) {
    Gate g;
    g.pulses = 200;
    g.bins = 48;
    g.bands = 3;
    g.taps = lidar::lidar_receiver::compile(4.0f, 0.15f).weights;
    g.min_range = 3.25f;
    g.resolution = 0.15f;
    g.threshold = 1e-3f;
    g.max_returns = 3;
    std::mt19937 rng(20240613);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int32_t> bin(0, g.bins - 1);
    g.raw.assign(static_cast<std::size_t>(g.pulses * g.bins * g.bands), 0.0f);
    for (int32_t p = 0; p < g.pulses; ++p) {
        // Every fifth pulse empty; the others a few echoes, some two bins wide.
        for (int32_t e = 0; p % 5 != 0 && e < 1 + p % 4; ++e) {
            const int32_t b = bin(rng);
            for (int32_t w = 0; w < g.bands; ++w) {
                const float v = unit(rng);
                g.raw[static_cast<std::size_t>((p * g.bins + b) * g.bands + w)] += v;
                if (p % 3 == 0 && b + 1 < g.bins) g.raw[static_cast<std::size_t>((p * g.bins + b + 1) * g.bands + w)] += v;
            }
        }
        const float azimuth = 0.1f * static_cast<float>(p);
        g.origins.insert(g.origins.end(), {unit(rng), unit(rng), 50.0f});
        g.directions.insert(g.directions.end(), {0.3f * std::cos(azimuth), 0.3f * std::sin(azimuth), -0.9539392f});
    }
    const DeviceRun device = run_on_device(g);
    const DeviceRun cpu = run_on_cpu(g);
    EXPECT_TRUE(same_bits(device.convolved, cpu.convolved));
    EXPECT_TRUE(same_bits(device.points, cpu.points));
    EXPECT_GT(device.points.size(), 8u * 100u);  // the gate has returns to compare
}

TEST_F(LidarKernels, PulseBinCountsFrom2To32AreRefusedBeforeAnyDeviceCall) {
    EXPECT_THROW(tarn::optix::response::lidar_receiver::launch(nullptr, nullptr, nullptr, nullptr, 65536, 65536, 1, 1,
                                                               nullptr),
                 std::invalid_argument);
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
    emulation::fail_launch(1);
    EXPECT_EQ(tarn::optix::response::lidar_receiver::launch(raw.data(), convolved.data(), taps.data(), ranges.data(),
                                                            1, 3, 1, 0, nullptr),
              emulation::kLaunchFailure);
    ASSERT_EQ(emulation::launches().size(), 1u);
    EXPECT_EQ(emulation::launches()[0].name, "find_active_ranges");
}

}  // namespace
