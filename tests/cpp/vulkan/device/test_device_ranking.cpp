// Device choice on made-up devices: the probe's reason, the ranking, the
// numbering of compatible devices and the queue family.

#include <gtest/gtest.h>
#include <vulkan/vulkan_core.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "../thrown_message.h"
#include "vulkan/device/device_info.h"

namespace {

using tarn::vulkan::DeviceInfo;
using tarn::vulkan::QueueFamily;

// A device record that meets each condition tested below, so a case has to state only what it
// changes. The index sets the last ranking key and lets a test recognise the record after sorting.
DeviceInfo capable(uint32_t physical_index = 0) {
    DeviceInfo d;
    d.physical_index = physical_index;
    d.name = "gpu";
    d.device_type = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    d.api_version = VK_MAKE_API_VERSION(0, 1, 3, 0);
    d.has_compute_queue = d.has_acceleration_structure = d.has_ray_query = d.has_buffer_device_address = true;
    // The verdict is stored in the record and does not follow later edits. A test that takes a
    // capability away must classify again, or the record still counts as compatible.
    tarn::vulkan::classify_device(d);
    return d;
}

TEST(DeviceProbe, ReasonIsTheFirstUnmetCondition) {
    struct Case {
        // The lambdas capture nothing, which lets them convert to plain function pointers.
        void (*change)(DeviceInfo&);
        const char* reason;
    };
    // Two rows remove two capabilities at once to fix the order of the checks: a missing compute
    // queue is reported before a missing ray query, and missing acceleration structures before a
    // missing buffer address. The untouched device has an empty reason, which goes with being
    // compatible.
    const Case cases[] = {
        {[](DeviceInfo&) {}, ""},
        {[](DeviceInfo& d) { d.api_version = VK_MAKE_API_VERSION(0, 1, 1, 0); }, "requires Vulkan 1.2"},
        {[](DeviceInfo& d) { d.has_compute_queue = d.has_ray_query = false; }, "no compute queue"},
        {[](DeviceInfo& d) { d.has_acceleration_structure = d.has_buffer_device_address = false; },
         "acceleration structures unavailable"},
        {[](DeviceInfo& d) { d.has_ray_query = false; }, "ray query unavailable"},
        {[](DeviceInfo& d) { d.has_buffer_device_address = false; }, "buffer device address unavailable"},
    };
    for (const Case& c : cases) {
        DeviceInfo d = capable();
        c.change(d);
        tarn::vulkan::classify_device(d);
        EXPECT_EQ(d.unavailable_reason, c.reason);
        EXPECT_EQ(d.compatible, std::string(c.reason).empty()) << c.reason;
    }
}

TEST(DeviceRanking, EachKeyDecidesBeforeTheNext) {
    struct Case {
        const char* what;
        void (*first)(DeviceInfo&);
        void (*second)(DeviceInfo&);
    };
    // Several rows make a later key favour the loser, to show that it isn't consulted. The
    // integrated GPU has 16 GiB against 4, vendor 1 carries device id 9 against 0, and device id 1
    // is named "z" against "a". Names compare by byte, so "B" (0x42) comes before "a" (0x61).
    const Case cases[] = {
        {"compatible before incompatible", [](DeviceInfo&) {},
         [](DeviceInfo& d) {
             // One TiB, far more than the default of the compatible device, must not lift a device
             // that can't be used.
             d.device_local_memory = 1ull << 40;
             d.has_ray_query = false;
             tarn::vulkan::classify_device(d);
         }},
        {"discrete 4 GiB before integrated 16 GiB", [](DeviceInfo& d) { d.device_local_memory = 4ull << 30; },
         [](DeviceInfo& d) {
             d.device_type = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
             d.device_local_memory = 16ull << 30;
         }},
        {"virtual before CPU", [](DeviceInfo& d) { d.device_type = VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU; },
         [](DeviceInfo& d) { d.device_type = VK_PHYSICAL_DEVICE_TYPE_CPU; }},
        {"CPU before other", [](DeviceInfo& d) { d.device_type = VK_PHYSICAL_DEVICE_TYPE_CPU; },
         [](DeviceInfo& d) { d.device_type = VK_PHYSICAL_DEVICE_TYPE_OTHER; }},
        {"more memory first", [](DeviceInfo& d) { d.device_local_memory = 2; },
         [](DeviceInfo& d) { d.device_local_memory = 1; }},
        {"smaller vendor first", [](DeviceInfo& d) { d.vendor_id = 1, d.device_id = 9; },
         [](DeviceInfo& d) { d.vendor_id = 2, d.device_id = 0; }},
        {"smaller device id first", [](DeviceInfo& d) { d.device_id = 1, d.name = "z"; },
         [](DeviceInfo& d) { d.device_id = 2, d.name = "a"; }},
        {"name prefix first", [](DeviceInfo& d) { d.name = "gpu"; }, [](DeviceInfo& d) { d.name = "gpu2"; }},
        {"name byte order", [](DeviceInfo& d) { d.name = "B"; }, [](DeviceInfo& d) { d.name = "a"; }},
        {"smaller physical index first", [](DeviceInfo& d) { d.physical_index = 0; },
         [](DeviceInfo& d) { d.physical_index = 1; }},
    };
    for (const Case& c : cases) {
        DeviceInfo a = capable(0), b = capable(1);
        c.first(a);
        c.second(b);
        EXPECT_TRUE(tarn::vulkan::compare_devices(a, b)) << c.what;
        // The reverse comparison must be false, as sorting needs a strict order.
        EXPECT_FALSE(tarn::vulkan::compare_devices(b, a)) << c.what;
        // The expected loser goes in first, so the ranking has to move the winner to the front.
        std::vector<DeviceInfo> list = {b, a};
        tarn::vulkan::rank_devices(list);
        EXPECT_EQ(list.front().physical_index, a.physical_index) << c.what;
    }
}

TEST(DeviceRanking, CompatibleDevicesAreNumberedInRankOrder) {
    DeviceInfo slow = capable(0), fast = capable(1), old = capable(2);
    // Only the rank changes here: the record keeps the compatible flag that capable() gave it.
    slow.device_type = VK_PHYSICAL_DEVICE_TYPE_CPU;
    old.api_version = VK_MAKE_API_VERSION(0, 1, 1, 0);
    tarn::vulkan::classify_device(old);
    std::vector<DeviceInfo> list = {old, slow, fast};
    tarn::vulkan::rank_devices(list);
    EXPECT_EQ(list[0].physical_index, 1u);
    EXPECT_EQ(list[1].physical_index, 0u);
    EXPECT_EQ(list[2].physical_index, 2u);
    // The result runs parallel to the ranked list. Compatible devices count up from 0 in rank
    // order, whatever their physical index, and an incompatible one gets -1 and uses up no number.
    EXPECT_EQ(tarn::vulkan::compatible_device_indices(list), (std::vector<int32_t>{0, 1, -1}));
}

TEST(DeviceRanking, MemoryIsReportedInWholeMebibytes) {
    // The division rounds down: one byte short of 8 GiB is 8191 MiB, not 8192.
    EXPECT_EQ(tarn::vulkan::memory_mib((8ull << 30) - 1), 8191u);
    EXPECT_EQ(tarn::vulkan::memory_mib(8ull << 30), 8192u);
}

TEST(QueueFamilyChoice, PrefersComputeWithoutGraphics) {
    constexpr uint32_t graphics = VK_QUEUE_GRAPHICS_BIT, compute = VK_QUEUE_COMPUTE_BIT,
                       transfer = VK_QUEUE_TRANSFER_BIT;
    struct Case {
        std::vector<QueueFamily> families;
        uint32_t chosen;
    };
    // Each family is its flags and its queue count. A compute family without graphics wins even
    // when listed second, but not with a count of 0. With no such family, one that has both
    // graphics and compute is taken.
    const Case cases[] = {
        {{{graphics | compute, 1}, {compute, 1}}, 1},
        {{{graphics | compute, 1}, {compute, 0}}, 0},
        {{{transfer, 1}, {graphics | compute, 2}}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(tarn::vulkan::choose_compute_queue_family(c.families), c.chosen);
    // A list without compute and an empty list must end in the same error, not in a default index.
    for (const std::vector<QueueFamily>& none : {std::vector<QueueFamily>{{transfer, 1}}, std::vector<QueueFamily>{}}) {
        EXPECT_EQ(
            vulkan_test::thrown_message<std::runtime_error>([&] { tarn::vulkan::choose_compute_queue_family(none); }),
            "Vulkan: selected device has no compute queue");
    }
}

}  // namespace
