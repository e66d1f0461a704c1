// Buffers of the compute passes: workspace slots grow by the doubling rule
// and never shrink, keep their Buffer when growth fails, and no storage
// Buffer passes the device's storage range.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "../../lavapipe_device.h"
#include "../../thrown_message.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/device/vulkan_context.h"

namespace {

using namespace tarn::vulkan;

class PassBuffers : public vulkan_test::LavapipeTest {};

struct Growth {
    uint64_t start;  // 0: an empty slot
    uint64_t request;
    uint64_t size;
};

TEST_F(PassBuffers, SlotsGrowByDoublingAndKeepABufferThatHolds) {
    // Sizes start at 256 and double until the request fits: from 1024, a request for 5000 passes
    // 2048 and 4096 and stops at 8192. An exact fit does not grow, so 256 stays 256 while 257
    // gives 512. A request for 1 leaves a 256-byte slot as it is.
    const Growth cases[] = {{0, 100, 256}, {256, 300, 512}, {0, 1000, 1024}, {512, 512, 512}, {1024, 5000, 8192},
                            {0, 256, 256}, {0, 257, 512},  {256, 1, 256}};
    for (const Growth& g : cases) {
        Buffer slot;
        // The nonzero starts are themselves sizes the rule produces, so this call gives exactly
        // g.start, as the next line asserts.
        if (g.start != 0) ensure_buffer_capacity(context(), slot, kWorkspaceUsage, g.start, "test");
        ASSERT_EQ(slot.size, g.start);
        const VkBuffer before = slot.buffer;
        const Buffer& grown = ensure_buffer_capacity(context(), slot, kWorkspaceUsage, g.request, "test");
        EXPECT_EQ(&grown, &slot);
        EXPECT_EQ(slot.size, g.size) << g.start << " + " << g.request;
        // The handle stays the same exactly when the slot already held enough. After growth it is
        // a new one, so descriptors written with the old handle have to be written again.
        EXPECT_EQ(slot.buffer == before, g.start >= g.request) << g.start << " + " << g.request;
    }
}

// A request of 2^40 bytes is far past the range. The refusal comes before the old buffer is given
// up, so the slot remains usable.
TEST_F(PassBuffers, GrowthBeyondTheStorageRangeIsRefusedAndTheSlotKeepsItsBuffer) {
    Buffer slot;
    ensure_buffer_capacity(context(), slot, kWorkspaceUsage, 1024, "test");
    const VkBuffer before = slot.buffer;
    EXPECT_EQ(vulkan_test::thrown_message<std::overflow_error>(
                  [&] { ensure_buffer_capacity(context(), slot, kWorkspaceUsage, uint64_t{1} << 40, "test"); }),
              "Vulkan test buffer exceeds the device storage-buffer range");
    EXPECT_EQ(slot.buffer, before);
    EXPECT_EQ(slot.size, 1024u);
}

TEST_F(PassBuffers, PerCallBuffersAreCheckedAgainstTheRangeFirst) {
    const uint64_t range = context().max_storage_buffer_range;
    EXPECT_EQ(range, uint64_t{128} << 20);  // lavapipe's
    // Per-call buffers get exactly the size asked for, 64 here, without the rounding up to 256
    // that slots have.
    EXPECT_EQ(pass_storage_buffer(context(), 64, "SIF process").size, 64u);
    EXPECT_EQ(vulkan_test::thrown_message<std::overflow_error>(
                  [&] { pass_storage_buffer(context(), range + 4, "SIF process"); }),
              "Vulkan SIF process buffer exceeds the device storage-buffer range");
    Buffer zeros = pass_zero_buffer(context(), 16, "test");
    // Starts from ones, so the zeros checked below must have come from the download.
    uint32_t words[4] = {1, 1, 1, 1};
    zeros.download(words, sizeof(words));
    EXPECT_EQ(words[0] | words[1] | words[2] | words[3], 0u);
}

// The memory kind changes where a buffer lives, not how it grows: 300 gives 512 in both. The
// property checks test a single bit, since a memory type may have others as well.
TEST_F(PassBuffers, DeviceLocalAccumulatorsGrowByTheSameRule) {
    Buffer accumulator;
    ensure_buffer_capacity(context(), accumulator, kWorkspaceUsage, 300, "test", kDeviceLocalMemory);
    EXPECT_EQ(accumulator.size, 512u);
    EXPECT_TRUE(accumulator.memory_properties & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    Buffer readback;
    ensure_buffer_capacity(context(), readback, VK_BUFFER_USAGE_TRANSFER_DST_BIT, 300, "test", kReadbackMemory);
    EXPECT_EQ(readback.size, 512u);
    EXPECT_TRUE(readback.memory_properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
}

}  // namespace
