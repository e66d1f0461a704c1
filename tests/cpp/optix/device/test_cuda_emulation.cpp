// The emulated device the host code is tested on: guards, sort and checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "optix/device/device_atomics.h"
#include "optix/device/device_buffer.h"
#include "tests/cpp/optix/emulated_device_test.h"

namespace {

namespace cuda = tarn::cuda;
namespace emulation = tarn::cuda::emulation;
using DeviceLayer = tarn::test::EmulatedDeviceTest;

// A wrapper's frame: three temporaries, each owned by its guard from its
// allocation on; a failing allocation throws.
void three_temporaries() {
    cuda::DeviceBuffer<float> a, b, c;
    for (cuda::DeviceBuffer<float>* buffer : {&a, &b, &c}) {
        // A throw unwinds the guards: when the third allocation fails, a and b release their
        // memory and c has none to release.
        const cuda::Status status = buffer->allocate(16);
        if (status != cuda::kSuccess) throw std::runtime_error(std::string("cudaMalloc: ") + cuda::error_string(status));
    }
}

TEST_F(DeviceLayer, AFailingAllocationReleasesTheEarlierOnesOnce) {
    // The argument is the position of the allocation that fails, so two succeed before it. Two
    // releases together with no live allocation rule out both a leak and a double release.
    emulation::fail_allocation(3);
    EXPECT_THROW(three_temporaries(), std::runtime_error);
    const emulation::Counters c = emulation::counters();
    EXPECT_EQ(c.allocations, 2u);
    EXPECT_EQ(c.releases, 2u);
    EXPECT_EQ(emulation::live_allocations(), 0u);
}

TEST_F(DeviceLayer, SortIsStableForEqualKeys) {
    // The payloads are the starting positions of the keys. Key 1 stands at 1, 4 and 7 and key 5 at
    // 0, 2 and 5, and a stable sort keeps those orders within each key. The key 0xFFFFFFFF must
    // come last: compared as a signed number it would be -1 and come first.
    const std::vector<uint32_t> keys = {5, 1, 5, 0, 1, 5, 0xFFFFFFFFu, 1};
    std::vector<uint32_t> payloads = {0, 1, 2, 3, 4, 5, 6, 7};
    cuda::DeviceBuffer<uint32_t> k, v;
    ASSERT_EQ(k.allocate(keys.size()), cuda::kSuccess);
    ASSERT_EQ(v.allocate(keys.size()), cuda::kSuccess);
    ASSERT_EQ(cuda::copy_to_device(k.data(), keys.data(), k.bytes()), cuda::kSuccess);
    ASSERT_EQ(cuda::copy_to_device(v.data(), payloads.data(), v.bytes()), cuda::kSuccess);
    ASSERT_EQ(cuda::sort_pairs(k.data(), v.data(), static_cast<uint32_t>(keys.size())), cuda::kSuccess);
    std::vector<uint32_t> sorted(keys.size());
    ASSERT_EQ(cuda::copy_to_host(sorted.data(), k.data(), k.bytes()), cuda::kSuccess);
    ASSERT_EQ(cuda::copy_to_host(payloads.data(), v.data(), v.bytes()), cuda::kSuccess);
    EXPECT_EQ(sorted, (std::vector<uint32_t>{0, 1, 1, 1, 5, 5, 5, 0xFFFFFFFFu}));
    EXPECT_EQ(payloads, (std::vector<uint32_t>{3, 1, 4, 7, 0, 2, 5, 6}));
}

TEST_F(DeviceLayer, CopiesOutsideTheirAllocationAreRefusedAndCounted) {
    {
        cuda::DeviceBuffer<float> buffer;
        ASSERT_EQ(buffer.allocate(4), cuda::kSuccess);
        std::vector<float> host(5, 1.0f);
        // Five floats do not fit an allocation of four. The next copy has a size that would fit
        // from the start, but from element 1 it ends one past the end, so the check has to count
        // the offset. The third, 1 + 3 = 4, ends exactly at the end and passes.
        EXPECT_EQ(cuda::copy_to_device(buffer.data(), host.data(), 5 * sizeof(float)), emulation::kInvalidValue);
        EXPECT_EQ(cuda::copy_to_host(host.data(), buffer.data() + 1, 4 * sizeof(float)), emulation::kInvalidValue);
        EXPECT_EQ(cuda::copy_to_device(buffer.data() + 1, host.data(), 3 * sizeof(float)), cuda::kSuccess);
        EXPECT_EQ(emulation::counters().overruns, 2u);
    }
    // The inner scope has ended, so the buffer has released its memory before the emulation is
    // reset.
    emulation::reset();  // the refusals above were the point of this test
}

TEST_F(DeviceLayer, EachThreadHasItsCurrentDeviceAndAllocationsLandOnIt) {
    emulation::reset({emulation::Device{}, emulation::Device{}});
    // The allocation takes no device argument: it goes to the calling thread's current device,
    // which therefore has to be set first.
    ASSERT_EQ(cuda::set_device(1), cuda::kSuccess);
    cuda::DeviceBuffer<float> buffer;
    ASSERT_EQ(buffer.allocate(1), cuda::kSuccess);
    EXPECT_EQ(emulation::allocation_device(buffer.data()), 1);
    // With two devices the valid ordinals are 0 and 1, so 2 is the first one refused.
    EXPECT_EQ(cuda::set_device(2), emulation::kInvalidDevice);
    EXPECT_STREQ(cuda::error_string(emulation::kInvalidDevice), "invalid device ordinal");
}

TEST(DeviceAtomics, UpdatesFromManyThreadsAreNotLost) {
    uint32_t flags = 0;
    uint32_t count = 0;
    float sum = 0.0f;
    double tally = 0.0;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t) {
        // The loop changes t while the threads run, so each thread takes its own copy. The totals
        // are shared by reference and stay alive until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                cuda::atomic_or(&flags, 1u << t);
                cuda::atomic_add(&count, 1u);
                cuda::atomic_add(&sum, 0.5f);  // exact in float up to 2^24
                cuda::atomic_add(&tally, 0.25);
            }
        });
    }
    // The joins must come before the plain reads below, which would otherwise race with the
    // updates. Exact equality is right even for the floating sums: 4 * 1000 * 0.5 = 2000 and 4 *
    // 1000 * 0.25 = 1000, with every partial sum exact in any order of threads.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(flags, 0xFu);
    EXPECT_EQ(count, 4000u);
    EXPECT_EQ(sum, 2000.0f);
    EXPECT_EQ(tally, 1000.0);
}

}  // namespace
