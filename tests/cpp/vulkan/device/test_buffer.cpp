// Buffers: refused sizes and host access, ranges checked without wrapping,
// byte-exact round trips and moves that leave nothing behind.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "../lavapipe_device.h"
#include "../thrown_message.h"
#include "vulkan/device/buffer.h"

namespace {

using tarn::vulkan::Buffer;
using vulkan_test::thrown_message;

// Coherent memory needs no flush or invalidate between the host's writes and reads, so the tests
// compare bytes straight after a copy. Vulkan guarantees at least one memory type with both flags.
constexpr VkMemoryPropertyFlags kHost = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

class BufferTest : public vulkan_test::LavapipeTest {
protected:
    Buffer host_buffer(uint64_t size) { return Buffer(context(), size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, kHost); }
};

TEST_F(BufferTest, SizeZeroIsRefusedBeforeAnyVulkanObject) {
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { host_buffer(0); }), "Vulkan buffer size must be non-zero");
}

TEST_F(BufferTest, DeviceLocalMemoryRefusesHostAccess) {
    Buffer b(context(), 16, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Lavapipe's one memory type is host visible too, but the buffer only asked for device-local.
    ASSERT_EQ(b.memory_properties, VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT));
    EXPECT_EQ(b.mapped, nullptr);
    // Sixteen bytes at offset 0 fill the buffer exactly, so the refusals below come from the
    // missing host access and not from the range.
    char bytes[16] = {};
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { b.upload(bytes, 16, 0); }),
              "Vulkan: buffer memory is not host visible");
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { b.download(bytes, 16, 0); }),
              "Vulkan: buffer memory is not host visible");
}

TEST_F(BufferTest, RangesAreCheckedWithoutWrapping) {
    Buffer b = host_buffer(64);
    std::vector<char> bytes(64, 1);
    b.upload(bytes.data(), 16, 48);  // ends exactly at the size
    b.download(bytes.data(), 16, 48);
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    struct Case {
        const char* what;
        const void* pointer;
        uint64_t count, offset;
    };
    // Each row has to fail in both directions with the range error. 17 bytes at 48 end at 65, one
    // past the 64 available. 2 bytes at 2^64 - 1 would sum to 1 after wrapping and look valid, so
    // the check can't rely on a plain sum. A count of 0 excuses neither a null pointer nor an
    // offset past the end.
    const Case cases[] = {
        {"one byte past the end", bytes.data(), 17, 48},
        {"count above the size", bytes.data(), 65, 0},
        {"null pointer with count 0", nullptr, 0, 0},
        {"offset + count wrapping past 2^64", bytes.data(), 2, max},
        {"offset past the end with count 0", bytes.data(), 0, 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(thrown_message<std::out_of_range>([&] { b.upload(c.pointer, c.count, c.offset); }),
                  "Vulkan: buffer upload is outside allocation");
        // The table holds const pointers so that one row serves both directions. Dropping the
        // const is legal here, as the pointers are null or point into the non-const vector.
        EXPECT_EQ(
            thrown_message<std::out_of_range>([&] { b.download(const_cast<void*>(c.pointer), c.count, c.offset); }),
            "Vulkan: buffer download is outside allocation");
    }
}

TEST_F(BufferTest, RoundTripIsByteExact) {
    Buffer b = host_buffer(1024);
    std::vector<uint8_t> in(1000);
    // The uint8_t counter wraps after 255, so the 1000 bytes run through the 256 values three
    // times and end at 231. Copied at offset 24, they finish on the last byte of the 1024.
    std::iota(in.begin(), in.end(), uint8_t{0});
    b.upload(in.data(), in.size(), 24);
    std::vector<uint8_t> out(in.size());
    b.download(out.data(), out.size(), 24);
    EXPECT_EQ(out, in);
}

TEST_F(BufferTest, PreferredFlagsWinWhenSomeTypeHasThem) {
    const VkMemoryPropertyFlags preferred = kHost | VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    Buffer b(context(), 32, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, kHost, preferred);
    // Asks the context whether the device has a memory type with the preferred flags; "no error"
    // is what thrown_message returns when nothing was thrown. Without such a type the buffer must
    // fall back to kHost, and it is mapped either way because both sets are host visible.
    const bool offered =
        thrown_message<std::runtime_error>([&] { context().find_memory_type(~0u, preferred); }) == "no error";
    EXPECT_EQ(b.memory_properties, offered ? preferred : kHost);
    EXPECT_NE(b.mapped, nullptr);
}

TEST_F(BufferTest, MoveLeavesTheSourceEmptyAndReleasesTheTarget) {
    Buffer a = host_buffer(16);
    // The target owns 32 bytes of its own before the assignment, so the size of 16 checked below
    // can only have come from the source.
    Buffer b = host_buffer(32);
    const VkBuffer handle = a.buffer;
    b = std::move(a);
    EXPECT_EQ(b.buffer, handle);
    EXPECT_EQ(b.size, 16u);
    EXPECT_EQ(a.context, nullptr);
    EXPECT_EQ(a.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(a.memory, VK_NULL_HANDLE);
    EXPECT_EQ(a.mapped, nullptr);
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(a.memory_properties, 0u);
    // Releasing a moved-from buffer, or the same buffer twice, must do nothing.
    a.release();
    b.release();
    b.release();
    // A count of 0 at offset 0 fits even an empty buffer, so the range can't be what refuses this
    // upload.
    char byte = 0;
    // A released buffer keeps its memory properties but no mapping.
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { b.upload(&byte, 0, 0); }),
              "Vulkan: host-visible buffer is not mapped");
}

TEST(NonCoherentRange, WidensToWholeAtomsWithinTheMapping) {
    struct Case {
        uint64_t offset, count, atom, size;
        uint64_t begin, length;
    };
    // The start rounds down and the end rounds up to a multiple of the atom: 70 to 130 with atom
    // 64 becomes 64 to 192, a length of 128. When the rounded end passes the mapping, as 250
    // rounded to 256 does in a mapping of 250, the length becomes VK_WHOLE_SIZE, since Vulkan
    // accepts a length that is no multiple of the atom only where it reaches the end of the
    // memory.
    const Case cases[] = {
        {0, 64, 64, 256, 0, 64},
        {10, 20, 64, 256, 0, 64},
        {70, 60, 64, 256, 64, 128},
        {200, 56, 64, 256, 192, 64},
        {200, 50, 64, 250, 192, VK_WHOLE_SIZE},
        {5, 3, 1, 8, 5, 3},
    };
    for (const Case& c : cases) {
        const auto r = tarn::vulkan::non_coherent_range(c.offset, c.count, c.atom, c.size);
        EXPECT_EQ(r.offset, c.begin) << c.offset << "+" << c.count;
        EXPECT_EQ(r.size, c.length) << c.offset << "+" << c.count;
    }
}

}  // namespace
