/*
 * Builds synthetic gates and runs one gate through either the two device kernels or the CPU
 * functions, so that a test can compare the results. On the device path the receiver kernel's
 * convolved samples and ranges feed the return extraction, whose fixed-size slots are then packed
 * down to the counted records. The CPU path packs its records one after another too, so
 * `convolved` and `points` are the fields both paths fill.
 */
#pragma once
// LiDAR range gates run through the receiver response and point-cloud
// kernels (on whichever device layer the test links) and through the CPU
// path, for the kernel tests on the emulated device and on a GPU.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/lidar/lidar_receiver_kernel.h"
#include "common/lidar/lidar_return_extraction.h"
#include "optix/device/device_buffer.h"
#include "optix/kernels/point_cloud.h"
#include "optix/kernels/receiver_response.h"

namespace tarn::test {

// `raw` holds pulses * bins * bands samples with the band running fastest: sample (p, b, w) is at
// (p * bins + b) * bands + w. `origins` and `directions` hold three floats a pulse.
struct Gate {
    int32_t pulses = 1, bins = 0, bands = 1;
    std::vector<float> raw;
    std::vector<float> taps;  // 2 half + 1
    std::vector<float> origins, directions;
    float min_range = 0.0f, resolution = 1.0f, threshold = 0.0f;
    int32_t max_returns = 4;

    // Thirteen taps give (13 - 1) / 2 = 6 and a single tap gives 0; the tap count must be odd for
    // the kernel to have a centre.
    int32_t half() const { return (static_cast<int32_t>(taps.size()) - 1) / 2; }
};

struct DeviceRun {
    std::vector<int32_t> ranges;
    std::vector<float> convolved;
    std::vector<int32_t> counts;
    std::vector<float> points;  // the counted records of every pulse, in pulse order
};

template <class T>
inline cuda::DeviceBuffer<T> upload(const std::vector<T>& host) {
    cuda::DeviceBuffer<T> buffer;
    // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions that
    // return void.
    EXPECT_EQ(buffer.allocate(host.size()), cuda::kSuccess);
    EXPECT_EQ(cuda::copy_to_device(buffer.data(), host.data(), buffer.bytes()), cuda::kSuccess);
    return buffer;
}

template <class T>
inline std::vector<T> download(const cuda::DeviceBuffer<T>& buffer) {
    std::vector<T> host(buffer.size());
    EXPECT_EQ(cuda::copy_to_host(host.data(), buffer.data(), buffer.bytes()), cuda::kSuccess);
    return host;
}

inline DeviceRun run_on_device(const Gate& g) {
    const std::size_t pulses = static_cast<std::size_t>(g.pulses);
    const auto raw = upload(g.raw);
    const auto taps = upload(g.taps);
    const auto origins = upload(g.origins);
    const auto directions = upload(g.directions);
    cuda::DeviceBuffer<float> convolved, slots;
    cuda::DeviceBuffer<int32_t> ranges, counts;
    EXPECT_EQ(convolved.allocate(g.raw.size()), cuda::kSuccess);
    // Zeroed so that any sample the receiver kernel leaves unwritten downloads as 0 and not as
    // leftover memory.
    EXPECT_EQ(cuda::fill_zero(convolved.data(), convolved.bytes()), cuda::kSuccess);
    EXPECT_EQ(ranges.allocate(2 * pulses), cuda::kSuccess);
    EXPECT_EQ(counts.allocate(pulses), cuda::kSuccess);
    // Each pulse owns max_returns slots of 8 floats; the max with 1 keeps the buffer from being
    // empty when a gate asks for 0 returns.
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
        // With max_returns 3, pulse 2 starts at float 2 * 3 * 8 = 48, and a count of 2 takes
        // floats 48 to 63. Slots past the count are skipped, since nothing here initialises them.
        const float* first = slot_values.data() + p * static_cast<std::size_t>(g.max_returns) * 8;
        run.points.insert(run.points.end(), first, first + 8 * run.counts[p]);
    }
    return run;
}

// The CPU module's path over the same gate.
inline DeviceRun run_on_cpu(const Gate& g) {
    DeviceRun run;
    // The convolution works in place, so it gets a copy and the gate keeps its raw samples for
    // another run.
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

inline Gate one_pulse(std::vector<float> raw, std::vector<float> taps = {1.0f}) {
    Gate g;
    // The size has to be read before `raw` is moved from.
    g.bins = static_cast<int32_t>(raw.size());
    g.raw = std::move(raw);
    g.taps = std::move(taps);
    g.origins = {1.0f, 2.0f, 3.0f};
    g.directions = {0.0f, 0.6f, -0.8f};
    g.min_range = 10.0f;
    g.resolution = 0.5f;
    return g;
}

// Stricter than ==: 0.0f and -0.0f differ, while NaNs with the same bits match. The empty case
// returns early because data() may then be null, which memcmp does not allow.
inline bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// 200 pulses of 48 bins in 3 bands, seeded: every fifth pulse empty, the
// others a few echoes, some two bins wide; a receiver kernel of 13 taps.
inline Gate seeded_gate() {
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
            // The draws share one generator, so adding, removing or reordering one changes every
            // later sample and origin. Pulse 7 draws 1 + 7 % 4 = 4 echoes, one more than
            // max_returns.
            const int32_t b = bin(rng);
            for (int32_t w = 0; w < g.bands; ++w) {
                const float v = unit(rng);
                g.raw[static_cast<std::size_t>((p * g.bins + b) * g.bands + w)] += v;
                // The bound keeps an echo in the last bin from spilling into the next pulse: for
                // pulse 3, bin 48 would be bin 0 of pulse 4.
                if (p % 3 == 0 && b + 1 < g.bins) g.raw[static_cast<std::size_t>((p * g.bins + b + 1) * g.bands + w)] += v;
            }
        }
        const float azimuth = 0.1f * static_cast<float>(p);
        g.origins.insert(g.origins.end(), {unit(rng), unit(rng), 50.0f});
        g.directions.insert(g.directions.end(), {0.3f * std::cos(azimuth), 0.3f * std::sin(azimuth), -0.9539392f});
    }
    return g;
}

}  // namespace tarn::test
